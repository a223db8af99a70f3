// The virtual module's log as the Windows suite reads it: the Linux program
// writes one line per chunk of traffic ("<seconds> host->module 2D 61 0D" or
// "module->host ...") and its loader's verdict ("loader: transfer ok").
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace ovrel::wintest {

class ModuleLog {
public:
    explicit ModuleLog(std::string path) : path_(std::move(path)) {}

    std::string text() const;
    // Every byte the host wrote to the module, in order, joined across chunks
    // (a command may arrive in more than one read of the pseudo-terminal).
    std::string host_bytes() const;

    // Marks the current end, so that later checks look only at what follows.
    struct Mark {
        std::size_t host_bytes = 0;
        std::size_t text = 0;
    };
    Mark mark() const { return {host_bytes().size(), text().size()}; }
    std::string host_bytes_since(Mark mark) const;
    std::string text_since(Mark mark) const;

private:
    std::string path_;
};

// `needles` occur in `haystack` in this order, without overlapping.
bool contains_in_order(const std::string& haystack, std::initializer_list<std::string> needles);

}  // namespace ovrel::wintest
