// The real serial port opened on a pseudo-terminal, as the suites of the OS
// layer and the loader open it.
#pragma once

#include "platform/serial_port.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace ovrel::test {

// The port on `device`'s terminal side at `baud`, with `read_timeout` for a
// read that finds nothing; a failed open is a test failure and gives null.
inline std::unique_ptr<platform::SerialPort> open_pty_port(
    const tools::PtyDevice& device, int baud = 115200,
    std::chrono::milliseconds read_timeout = std::chrono::milliseconds(2000)) {
    auto opened = platform::SerialPort::open(device.slave_path(), baud, read_timeout);
    EXPECT_EQ(opened.error, platform::OpenError::none) << opened.message;
    EXPECT_TRUE(opened.port) << opened.message;
    return std::move(opened.port);
}

}  // namespace ovrel::test
