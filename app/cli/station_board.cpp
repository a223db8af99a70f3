/*
 * Prints what the port workers report, as plain lines, a live table or JSON events. The public
 * calls take the mutex, and the private ones rely on it being held, since locking it again would
 * deadlock. In table display a printed line first erases the table and then draws it again
 * underneath, which works only while drawn_lines_ matches what is on the screen.
 */
#include "app/cli/station_board.h"

#include "app/cli/output.h"
#include "app/station/events.h"
#include "app/station/result_line.h"

#include <ostream>

namespace ovrel::cli {

namespace {

// The table's lines are cut to this: wider than most terminals would wrap
// a line, and a wrapped line would break the redraw.
constexpr std::size_t table_width = 79;

}  // namespace

StationBoard::StationBoard(StationDisplay display, std::ostream& out, std::ostream& err)
    : display_(display), out_(out), err_(err) {}

std::size_t StationBoard::add_port(const std::string& port) {
    std::lock_guard lock(mutex_);
    Row row;
    row.view.port = port;
    rows_.push_back(row);
    // Rows are only ever appended, so an index stays good for the board's whole life; the other
    // calls use it without a range check.
    return rows_.size() - 1;
}

void StationBoard::found(std::size_t row, const std::string& serial) {
    std::lock_guard lock(mutex_);
    rows_[row].view.serial = serial;
    if (display_ == StationDisplay::json) emit(station::event_line(station::found_event(rows_[row].view.port, serial)));
}

void StationBoard::step(std::size_t row, station::Step step) {
    std::lock_guard lock(mutex_);
    Row& shown = rows_[row];
    // Waiting means the next module: the former one's serial and time go, but view.last stays, so
    // its result remains in the row.
    if (step == station::Step::waiting) {
        shown.view.serial.clear();
        shown.view.elapsed_s = 0;
    }
    // The clock starts at reading, so the wait for a module is not counted.
    if (step == station::Step::reading) shown.started = std::chrono::steady_clock::now();
    shown.view.step = step;
    shown.view.percent = step == station::Step::updating ? std::optional<int>(0) : std::nullopt;
    // No percentage equals -1, so the first progress event of a step is sent even when it is 0.
    shown.percent_told = -1;
    if (display_ == StationDisplay::json) {
        emit(station::event_line(station::step_event(shown.view.port, shown.view.serial, step)));
    }
}

void StationBoard::progress(std::size_t row, int percent) {
    std::lock_guard lock(mutex_);
    Row& shown = rows_[row];
    // Only stored for the table, which shows it at its next drawing.
    shown.view.percent = percent;
    // The loader reports every frame: an event only when the figure moves.
    if (display_ == StationDisplay::json && percent != shown.percent_told) {
        shown.percent_told = percent;
        emit(station::event_line(station::progress_event(shown.view.port, shown.view.serial, percent)));
    }
}

void StationBoard::result(std::size_t row, const station::ModuleResult& result) {
    std::lock_guard lock(mutex_);
    summary_.add(result);
    const std::string line = station::result_line(result);
    rows_[row].view.last = line;
    if (display_ == StationDisplay::json) {
        emit(station::event_line(station::result_event(result)));
        return;
    }
    emit(line);
}

void StationBoard::hand_off(std::size_t row, const std::string& problem) {
    std::lock_guard lock(mutex_);
    const station::PortView& view = rows_[row].view;
    if (display_ == StationDisplay::json) {
        emit(station::event_line(station::hook_event(view.port, view.serial, problem)));
        return;
    }
    // Outside JSON a hand-off that went well prints nothing.
    if (problem.empty()) return;
    erase_table();
    err_ << shown_on_terminal("on-pass program failed for " + view.serial + " on " + view.port + ": " + problem, false)
         << '\n'
         << std::flush;
    draw_table();
}

void StationBoard::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    erase_table();
    err_ << shown_on_terminal(text, true);
    // The table must start on a fresh line, so a missing line end is added.
    if (!text.empty() && text.back() != '\n') err_ << '\n';
    err_ << std::flush;
    draw_table();
}

void StationBoard::redraw() {
    std::lock_guard lock(mutex_);
    erase_table();
    draw_table();
}

void StationBoard::close_table() {
    std::lock_guard lock(mutex_);
    erase_table();
    draw_table();
    // From here on draw_table() does nothing, and with drawn_lines_ at 0 neither does
    // erase_table(), so later lines go below what is on the screen.
    table_closed_ = true;
    drawn_lines_ = 0;
}

station::Summary StationBoard::summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

void StationBoard::emit(const std::string& line) {
    erase_table();
    out_ << line << '\n';
    draw_table();
    // draw_table() flushes only when it draws, so the plain and JSON displays need this flush.
    out_ << std::flush;
}

void StationBoard::erase_table() {
    if (display_ != StationDisplay::table || drawn_lines_ == 0) return;
    // Up to the table's first line, and everything from there down cleared.
    out_ << "\x1b[" << drawn_lines_ << "A\r\x1b[J";
    // Without this a second erase would move up again and clear result lines above the table.
    drawn_lines_ = 0;
}

void StationBoard::draw_table() {
    if (display_ != StationDisplay::table || table_closed_) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<station::PortView> views;
    for (Row& row : rows_) {
        // In unplug the time last computed stands still, so the row keeps showing about how long
        // the module took.
        if (row.view.step != station::Step::waiting && row.view.step != station::Step::unplug) {
            row.view.elapsed_s = std::chrono::duration<double>(now - row.started).count();
        }
        views.push_back(row.view);
    }
    for (const std::string& line : station::table_lines(views, table_width)) out_ << line << '\n';
    // Counts on table_lines() giving one line more than there are rows: with 3 ports,
    // erase_table() moves up 4 lines. Both must change together.
    drawn_lines_ = views.size() + 1;
    out_ << std::flush;
}

}  // namespace ovrel::cli
