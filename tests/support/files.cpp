/*
 * Moves whole files between memory and disk in binary mode, so no line-end translation changes a
 * byte. The vector versions and the random image go through the string versions; a file that
 * cannot be opened reads as empty, but throws when written.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace ovrel::test {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    const std::string bytes = read_file(file);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    write_file(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_random_image(const std::filesystem::path& file, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Keeps the low 8 bits of one draw per byte, so with one seed a shorter image is the start of
    // a longer one.
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    write_file(file, bytes);
}

}  // namespace ovrel::test
