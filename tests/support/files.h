// Whole files as bytes, and the random but repeatable images the loader
// tests send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);
void write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Writes `size` bytes drawn from a generator seeded with `seed`: the same
// seed gives the same image.
void write_random_image(const std::filesystem::path& file, std::size_t size, unsigned seed);

}  // namespace ovrel::test
