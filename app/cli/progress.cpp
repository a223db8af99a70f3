/*
 * Shows a transfer's progress either as a bar redrawn on one line or as log lines; both go by the
 * highest figure shown so far.
 */
#include "app/cli/progress.h"

#include <algorithm>
#include <ostream>

namespace ovrel::cli {

ProgressDisplay::ProgressDisplay(std::ostream& err, bool terminal, std::string label)
    : err_(err), terminal_(terminal), label_(std::move(label)) {}

void ProgressDisplay::show(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (terminal_) {
        if (percent <= shown_) return;
        shown_ = percent;
        err_ << '\r' << progress_bar(label_, percent) << std::flush;
        open_line_ = true;
        return;
    }
    // Tenths only, so that a log holds eleven lines for a whole transfer.
    const int tenth = percent / 10 * 10;
    // 37 and then 39 both give 30, so the second prints nothing; shown_ starts at -1, so 0 still
    // prints a line.
    if (tenth <= shown_) return;
    shown_ = tenth;
    err_ << label_ << ' ' << tenth << "%\n" << std::flush;
}

void ProgressDisplay::finish() {
    if (open_line_) err_ << '\n' << std::flush;
    open_line_ = false;
}

std::string progress_bar(const std::string& label, int percent, int width) {
    percent = std::clamp(percent, 0, 100);
    // Rounded down: 50 at width 30 gives 15 marks, and 99 gives 29, so only 100 fills the bar.
    const int filled = percent * width / 100;
    std::string bar = label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), ' ') + "] ";
    std::string number = std::to_string(percent);
    // Padded to three places, so each redraw covers the one before.
    bar += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "%";
    return bar;
}

}  // namespace ovrel::cli
