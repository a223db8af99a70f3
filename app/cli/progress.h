#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

namespace ovrel::cli {

// The transfer's progress on standard error: on a terminal one bar redrawn in
// place with a carriage return; anywhere else (a pipe, a log file) plain lines
// at every tenth, with no control characters at all.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& err, bool terminal, std::string label);

    // A percentage from 0 to 100; values outside are clamped. Repeated or
    // falling values print nothing new.
    void show(int percent);
    // Ends the bar's line (on a terminal), once.
    void finish();

private:
    std::ostream& err_;
    const bool terminal_;
    const std::string label_;
    int shown_ = -1;
    bool open_line_ = false;
};

// One drawing of the bar, e.g. "Loading [##########          ]  50%".
std::string progress_bar(const std::string& label, int percent, int width = 30);

}  // namespace ovrel::cli
