/*
 * Lays out the station's table as plain text, one string per line, without printing it. The header
 * and the port rows are padded to the same column widths, which is what keeps them aligned; the
 * whole line is cut to the caller's width only at the end.
 */
#include "app/station/live_table.h"

#include "app/station/result_line.h"

#include <algorithm>
#include <cstdio>

namespace ovrel::station {

namespace {

constexpr std::size_t port_width = 16;
constexpr std::size_t serial_width = 12;
constexpr std::size_t step_width = 11;
constexpr int bar_width = 20;

// Gives exactly `width` bytes: the first resize cuts longer text, the second fills shorter text
// with spaces.
std::string padded(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    text.resize(width, ' ');
    return text;
}

std::string bar(const std::optional<int>& percent) {
    // The 7 beyond the bar are two brackets, a space and the four characters of "%3d%%", so a row
    // without a percentage keeps its later columns in place.
    if (!percent) return std::string(bar_width + 7, ' ');
    const int shown = std::clamp(*percent, 0, 100);
    // Rounds down: 45 gives 9 marks of 20 and 99 gives 19, so the bar is full only at 100. The
    // clamp above keeps both string lengths from going negative.
    const int filled = shown * bar_width / 100;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", shown);
    return "[" + std::string(filled, '#') + std::string(bar_width - filled, ' ') + "] " + figure;
}

}  // namespace

std::string elapsed_text(double seconds) {
    // Fractions are dropped, and zero or less counts as 0. For example 3723 seconds is 1 hour, 62
    // % 60 = 2 minutes and 3 seconds: "1:02:03".
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::vector<std::string> table_lines(const std::vector<PortView>& ports, std::size_t width) {
    std::vector<std::string> lines;
    lines.push_back(padded("port", port_width) + " " + padded("serial", serial_width) + " " +
                    padded("step", step_width) + " " + padded("progress", bar_width + 7) + " elapsed");
    for (const PortView& view : ports) {
        std::string line = padded(line_word(view.port), port_width) + " " +
                           padded(view.serial.empty() ? "-" : line_word(view.serial), serial_width) + " " +
                           padded(std::string(step_text(view.step)), step_width) + " " + bar(view.percent) + " " +
                           (view.step == Step::waiting ? std::string("-") : elapsed_text(view.elapsed_s));
        if (!view.last.empty()) line += "  " + view.last;
        lines.push_back(line);
    }
    // Trailing spaces go after the cut, since the cut itself can end a line inside padding.
    for (std::string& line : lines) {
        if (line.size() > width) line.resize(width);
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return lines;
}

}  // namespace ovrel::station
