// A virtual module on a pseudo-terminal and a recorder of the link's close
// callback, shared by the link's pty tests.
#pragma once

#include "module_link/ovrel_serial.h"
#include "tests/module_link/short_link_timings.h"
#include "tests/support/close_recorder.h"
#include "tools/virtual_module/virtual_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovrel::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tools::VirtualModule;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(module.port_path().empty()); }

    // At the real figures and on the real clock unless a test that meets a
    // silence asks for short_link_timings, or one that follows a schedule
    // hands in a clock of its own.
    std::unique_ptr<ovrel_serial> open_link(LinkTimings timings = {}, ovrel::Clock& clock = real_clock()) {
        auto link = std::make_unique<ovrel_serial>(module.port_path(), closes.callback(), timings, clock);
        EXPECT_TRUE(link->init);
        return link;
    }

    void set_faults(void (*change)(VirtualModule::Faults&)) {
        auto faults = module.faults();
        change(faults);
        module.set_faults(faults);
    }

    // Everything the host wrote to the module from transcript entry `from` on, as hex.
    std::string written_since(std::size_t from) const {
        const auto traffic = module.transcript();
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = from; i < traffic.size(); ++i) {
            if (traffic[i].direction == VirtualModule::Direction::to_module) {
                bytes.insert(bytes.end(), traffic[i].bytes.begin(), traffic[i].bytes.end());
            }
        }
        return VirtualModule::hex(bytes);
    }

    std::vector<std::string> command_texts() const {
        std::vector<std::string> texts;
        for (const auto& command : module.commands()) texts.push_back(command.text);
        return texts;
    }

    static double seconds_since(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // `took` is one read time-out of `timings`: the silence was waited for
    // once, neither cut short nor waited for twice.
    // One read time-out, not none and not the reply deadline (three): a
    // loaded machine (a sanitizer at full parallelism) may add to it, so the
    // upper bound lies halfway to the deadline.
    static void expect_one_read_timeout(double took, const LinkTimings& timings) {
        const double read_timeout = seconds_of(timings.read_timeout);
        EXPECT_GE(took, 0.7 * read_timeout);
        EXPECT_LT(took, 2.0 * read_timeout);
    }

    // Declared before any link a test makes, so both outlive it.
    VirtualModule module;
    CloseRecorder closes;
};

}  // namespace ovrel::test
