#pragma once

#include <cstdint>
#include <vector>

namespace ovrel {

// Raw bytes as the serial ports, the loader's frames and the firmware
// packages carry them. The layers name it in their own namespaces
// (platform::Bytes, loader::Bytes, crypto::Bytes); it is this one type.
using Bytes = std::vector<std::uint8_t>;

}  // namespace ovrel
