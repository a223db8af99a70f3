/*
 * Each call reads the log file again, so a result covers whatever has been written by then. A mark
 * is a pair of plain lengths, and the "since" calls cut a new reading at them.
 */
#include "tests/windows/module_log.h"

#include "tests/windows/test_environment.h"

#include <sstream>

namespace ovrel::wintest {

std::string ModuleLog::text() const { return read_file(path_); }

std::string ModuleLog::host_bytes() const {
    std::string bytes;
    std::istringstream lines(text());
    static const std::string marker = " host->module ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        // Each token after the marker is read as hexadecimal: "2D 61 0D" gives "-a" and a carriage
        // return.
        std::istringstream hex(line.substr(at + marker.size()));
        for (std::string pair; hex >> pair;) {
            bytes.push_back(static_cast<char>(std::stoul(pair, nullptr, 16)));
        }
    }
    return bytes;
}

std::string ModuleLog::host_bytes_since(Mark mark) const {
    const std::string all = host_bytes();
    // substr throws when its start is past the end, so a log shorter than the mark gives an empty
    // string.
    return mark.host_bytes <= all.size() ? all.substr(mark.host_bytes) : std::string();
}

std::string ModuleLog::text_since(Mark mark) const {
    const std::string all = text();
    return mark.text <= all.size() ? all.substr(mark.text) : std::string();
}

bool contains_in_order(const std::string& haystack, std::initializer_list<std::string> needles) {
    std::size_t from = 0;
    for (const auto& needle : needles) {
        const auto at = haystack.find(needle, from);
        if (at == std::string::npos) {
            return false;
        }
        // Searching resumes after the match: "aa" asked for twice is not found in "aaa".
        from = at + needle.size();
    }
    return true;
}

}  // namespace ovrel::wintest
