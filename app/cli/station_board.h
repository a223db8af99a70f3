#pragma once

#include "app/station/live_table.h"
#include "app/station/module_result.h"
#include "app/station/step.h"
#include "app/station/summary.h"

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace ovrel::cli {

// How the station shows its ports.
enum class StationDisplay {
    plain,  // the PASS and FAIL lines only
    table,  // on a terminal: those lines above a live table redrawn in place
    json,   // JSON Lines events
};

// What every port's worker reports, and the one place that prints it, so
// that lines of several workers never mix. Every member may be called from
// any thread.
class StationBoard {
public:
    StationBoard(StationDisplay display, std::ostream& out, std::ostream& err);

    // A row for a port; its index for the calls below.
    std::size_t add_port(const std::string& port);

    void found(std::size_t row, const std::string& serial);
    void step(std::size_t row, station::Step step);
    void progress(std::size_t row, int percent);
    void result(std::size_t row, const station::ModuleResult& result);
    // The hand-off program after a PASS; `problem` empty when it went well.
    void hand_off(std::size_t row, const std::string& problem);
    // A remark for the person (standard error; dropped from the table).
    void note(const std::string& text);

    // Redraws the table (table display only); the main thread calls it a few
    // times a second so that the elapsed times move.
    void redraw();
    // Takes the table off the screen for good, before the summary.
    void close_table();

    station::Summary summary() const;

private:
    struct Row {
        station::PortView view;
        std::chrono::steady_clock::time_point started{};
        int percent_told = -1;
    };

    void emit(const std::string& line);  // with mutex_ held
    void erase_table();                  // with mutex_ held
    void draw_table();                   // with mutex_ held

    const StationDisplay display_;
    std::ostream& out_;
    std::ostream& err_;
    mutable std::mutex mutex_;  // guards everything below and the two streams
    std::vector<Row> rows_;
    station::Summary summary_;
    std::size_t drawn_lines_ = 0;
    bool table_closed_ = false;
};

}  // namespace ovrel::cli
