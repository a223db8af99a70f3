// station: the production line's loop. Each port has a worker that waits for
// a module, reads it, writes the profile, updates its firmware when asked,
// records it, prints its PASS or FAIL line and waits until it is gone.
#include "app/cli/commands.h"

#include "app/account/cloud_account.h"
#include "app/cli/cloud_sign_in.h"
#include "app/cli/firmware_package.h"
#include "app/cli/station_board.h"
#include "app/cli/station_port.h"
#include "app/cli/station_record.h"
#include "app/cli/uninterruptible.h"
#include "app/form/profile.h"
#include "app/form/settings_file.h"
#include "app/services/snapshot_keeper.h"
#include "app/station/events.h"
#include "app/station/module_run.h"
#include "app/store/operation_record.h"
#include "common/repeating_thread.h"
#include "ovrel/build_settings.h"
#include "platform/console.h"
#include "platform/port_list.h"
#include "platform/host.h"
#include "platform/process_spawn.h"

#ifdef OVREL_LINE_RECORD
#include "app/cli/station_line.h"
#endif

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stop_token>
#include <thread>

namespace ovrel::cli {

namespace {

// How often --all-cables looks for cables plugged in.
constexpr std::chrono::milliseconds port_look_interval{1000};
// How often the live table is redrawn.
constexpr std::chrono::milliseconds redraw_interval{250};
// The token is refreshed this often while the station runs.
constexpr std::chrono::milliseconds token_refresh_interval{600'000};
// The longest a hand-off program may take before it is killed.
constexpr std::chrono::milliseconds hand_off_limit{60'000};

#ifndef OVREL_LINE_RECORD
// Where the program is built without libpq (Windows) there is no line record.
class StationLine {
public:
    bool queue(store::LocalStore&, const store::OperationRecord&) { return false; }
    std::optional<bool> has_passed(const std::string&) { return std::nullopt; }
    bool reachable() const { return false; }
    std::string problem() const { return {}; }
};
#endif

struct StationSetup {
    std::string profile_text;
    bool update = false;
    std::string latest_version;
    Bytes image;
    bool allow_repeat = false;
    std::string on_pass;
    StationFacts facts;
    StationLine* line = nullptr;  // with --record
    bool require_record = false;
};

std::string profile_text_of(const std::string& file) {
    std::string text;
    if (const auto problem = form::read_settings_text(file, text); problem != form::SettingsFileProblem::none) {
        const ExitStatus status =
            problem == form::SettingsFileProblem::unreadable ? ExitStatus::file : ExitStatus::usage;
        throw Failure{status, {form::describe(problem, file) + "\n"}};
    }
    // Checked once against empty settings: what it holds does not depend on
    // the module, so a profile that cannot be used stops the station before
    // the first module rather than failing every one of them.
    const form::ProfileResult checked = form::read_profile(text, form::FormValues{});
    if (!checked.form) throw Failure{ExitStatus::usage, {file + ": " + checked.reason + "\n"}};
    return text;
}

std::string operator_of(const Invocation& invocation) {
    if (const auto email = invocation.value("--email")) return *email;
    return platform::user_name();
}

// The record's fields, in the record's order, as the hand-off program's
// arguments.
std::vector<std::string> hand_off_arguments(const store::OperationRecord& record) {
    return {std::to_string(record.id),
            record.started_at,
            record.ended_at,
            record.tool_version,
            record.host,
            record.operator_name,
            record.port,
            record.adapter_vendor_id,
            record.adapter_product_id,
            record.adapter_serial,
            record.serial,
            record.mac,
            record.firmware_before,
            record.firmware_after,
            std::string(store::operation_text(record.operation)),
            std::string(store::outcome_text(record.outcome)),
            record.message,
            record.settings_digest_before,
            record.settings_digest_after,
            std::to_string(record.duration_ms)};
}

// The hardware id the port list gives the port; empty when it is not listed.
std::string hardware_id_of(const std::string& port) {
    for (const platform::PortInfo& info : platform::list_ports()) {
        if (info.device == port) return info.hardware_id == "n/a" ? std::string() : info.hardware_id;
    }
    return {};
}

// The worker's progress, onto its row of the board.
class BoardProgress final : public station::StationProgress {
public:
    BoardProgress(StationBoard& board, std::size_t row) : board_(board), row_(row) {}
    void found(const std::string& serial) override { board_.found(row_, serial); }
    void step(station::Step step) override { board_.step(row_, step); }
    void progress(int percent) override { board_.progress(row_, percent); }

private:
    StationBoard& board_;
    const std::size_t row_;
};

// One port's worker, on a thread of its own, until the station stops.
void serve_port(const std::string& port, std::size_t row, const StationSetup& setup, StationBoard& board,
                SnapshotKeeper& snapshots, std::stop_token stop) {
    StationPort module(port, setup.profile_text, setup.image, snapshots, stop);
    StationRecordKeeper::LineCheck line_check;
    if (setup.line) line_check = [&setup](const std::string& serial) { return setup.line->has_passed(serial); };
    StationRecordKeeper record(store::LocalStore::default_folder(), setup.facts, port, hardware_id_of(port), module,
                               line_check);
    BoardProgress progress(board, row);
    const station::RunOptions options{setup.update, setup.latest_version, setup.allow_repeat};
    while (!stop.stop_requested()) {
        if (setup.require_record && !setup.line->reachable()) {
            // No module is taken while its record could not reach the line.
            real_clock().sleep_for(std::chrono::seconds(1), stop);
            continue;
        }
        const std::optional<station::ModuleResult> result =
            station::run_module(port, module, record, progress, options, real_clock());
        if (!result) break;
        if (std::string told = record.take_store_message(); !told.empty()) board.note(told);
        board.result(row, *result);
        if (result->passed && !setup.on_pass.empty()) {
            const auto problem =
                platform::run_program(setup.on_pass, hand_off_arguments(record.last()), hand_off_limit);
            if (problem) record.note_hand_off_failure(*problem);
            board.hand_off(row, problem.value_or(""));
        }
        // Only now, with the hand-off's outcome in it, does the record go to the line.
        if (setup.line && record.last().id != 0 && !setup.line->queue(record.store(), record.last())) {
            board.note("The record of " + result->serial + " could not be kept for the line's database.");
        }
        progress.step(station::Step::unplug);
        module.wait_until_gone(result->serial);
    }
}

// The workers: one per port, made by the main thread, joined at the end.
class Workers {
public:
    Workers(const StationSetup& setup, StationBoard& board, SnapshotKeeper& snapshots, std::stop_token stop)
        : setup_(setup), board_(board), snapshots_(snapshots), stop_(std::move(stop)) {}
    ~Workers() { join(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    bool serves(const std::string& port) const { return ports_.count(port) != 0; }

    void add(const std::string& port) {
        const std::size_t row = board_.add_port(port);
        ports_.emplace(port, row);
        threads_.emplace_back([this, port, row] {
            try {
                serve_port(port, row, setup_, board_, snapshots_, stop_);
            } catch (const std::exception&) {
                board_.note("The worker of " + port + " ended with an unexpected failure.");
            }
        });
    }

    void join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    const StationSetup& setup_;
    StationBoard& board_;
    SnapshotKeeper& snapshots_;
    const std::stop_token stop_;
    std::map<std::string, std::size_t> ports_;
    std::vector<std::thread> threads_;
};

// The USB serial ports present now: the cables of --all-cables.
std::vector<std::string> usb_ports() {
    std::vector<std::string> ports;
    for (const platform::PortInfo& info : platform::list_ports()) {
        if (info.hardware_id.starts_with("USB")) ports.push_back(info.device);
    }
    return ports;
}

// The first end request stops the station, for as long as this lives.
class StopOnEndRequest {
public:
    explicit StopOnEndRequest(std::function<void(int)> stop) { divert_end_requests(std::move(stop)); }
    ~StopOnEndRequest() { divert_end_requests({}); }
    StopOnEndRequest(const StopOnEndRequest&) = delete;
    StopOnEndRequest& operator=(const StopOnEndRequest&) = delete;
};

// The token upkeep while the station runs: the package is downloaded at
// the start, and the account stays signed in for as long as the line works.
std::unique_ptr<RepeatingThread> keep_token_fresh(CloudAccount& account) {
    return std::make_unique<RepeatingThread>(token_refresh_interval, [&account](std::stop_token stop) {
        auto abandon = std::make_shared<std::atomic<bool>>(false);
        std::stop_callback abandon_on_stop(stop, [abandon] { abandon->store(true); });
        TransportOptions options = transport_defaults();
        options.abandon = abandon;
        try {
            account.refresh(options);
        } catch (const std::exception&) {
            // The old token stays; the next refresh tries again.
        }
    });
}

}  // namespace

namespace {

// Runs the station until it is stopped; its summary.
station::Summary serve_station(const Invocation& invocation, Output& out);

}  // namespace

void run_station(const Invocation& invocation, Output& out) {
    station::Summary summary;
    try {
        summary = serve_station(invocation, out);
    } catch (const Failure& failure) {
        // A reader of the events gets the failure as one more line.
        if (out.json()) {
            nlohmann::json event{{"format", station::events_format},
                                 {"event", "failed"},
                                 {"status", static_cast<int>(failure.status)},
                                 {"error", kind_word(failure.status)},
                                 {"messages", nlohmann::json::array()}};
            for (std::string text : failure.messages) {
                while (!text.empty() && text.back() == '\n') text.pop_back();
                event["messages"].push_back(text);
            }
            std::cout << station::event_line(event) << '\n' << std::flush;
            out.end_with_own_lines();
        }
        throw;
    }
    if (out.json()) out.end_with_own_lines();  // the summary was the last event
    if (!summary.all_passed()) {
        throw Failure{ExitStatus::station, {std::to_string(summary.failed()) + " module(s) failed.\n"}};
    }
}

namespace {

station::Summary serve_station(const Invocation& invocation, Output& out) {
    const std::vector<std::string> given_ports = invocation.all("--port");
    const bool all_cables = invocation.has("--all-cables");
    if (given_ports.empty() && !all_cables) {
        throw Failure{ExitStatus::usage, {"give --port P (one or more) or --all-cables\n"}};
    }
    StationSetup setup;
    setup.profile_text = profile_text_of(required(invocation, "--profile"));
    setup.update = invocation.has("--update");
    setup.allow_repeat = invocation.has("--allow-repeat");
    setup.on_pass = invocation.value("--on-pass").value_or("");
    setup.facts = {platform::host_name(), operator_of(invocation), std::string(build_settings::program_version)};
    setup.require_record = invocation.has("--require-record");
    const std::optional<std::string> record_uri = invocation.value("--record");
    if (setup.require_record && !record_uri) throw Failure{ExitStatus::usage, {"--require-record needs --record\n"}};
#ifdef OVREL_LINE_RECORD
    std::optional<StationLine> line;
    if (record_uri) {
        if (const auto problem = line_record::connection_problem(*record_uri)) {
            throw Failure{ExitStatus::usage, {*problem + "\n"}};
        }
        line.emplace(*record_uri, store::LocalStore::default_folder(), setup.facts.host);
        setup.line = &*line;
    }
#else
    if (record_uri) {
        throw Failure{ExitStatus::usage, {"--record: the line's record (PostgreSQL) is not in this build\n"}};
    }
#endif

    // Signed in once, the package downloaded and verified once, before the
    // first module: every module of the run gets the same image.
    CloudAccount account;
    std::unique_ptr<RepeatingThread> token_upkeep;
    if (setup.update) {
        sign_in(account, invocation);
        const FirmwareDescription release = latest_release(account);
        setup.image = opened_image(downloaded_package(release));
        setup.latest_version = release.version_name;
        token_upkeep = keep_token_fresh(account);
    }

    const StationDisplay display = out.json()                                               ? StationDisplay::json
                                   : platform::is_terminal(platform::ConsoleStream::output) ? StationDisplay::table
                                                                                            : StationDisplay::plain;
    StationBoard board(display, std::cout, std::cerr);
    SnapshotKeeper snapshots({}, [&board](const std::string& text) { board.note(text); });
#ifdef OVREL_LINE_RECORD
    if (line) {
        line->start();
        if (!line->reachable()) {
            board.note("The line's database cannot be reached (" + line->problem() + "): records are kept here and " +
                       (setup.require_record ? "no module is taken until it is back." : "sent when it is back."));
        }
    }
    bool line_was_reachable = !line || line->reachable();
#endif

    std::stop_source stopping;
    const StopOnEndRequest stop_on_end_request([&stopping, &board](int) {
        stopping.request_stop();
        board.note("Stopping: no new module is taken; the modules under way finish.");
    });
    {
        Workers workers(setup, board, snapshots, stopping.get_token());
        for (const std::string& port : given_ports) {
            if (!workers.serves(port)) workers.add(port);
        }
        auto next_look = std::chrono::steady_clock::now();
        while (!stopping.stop_requested()) {
            if (all_cables && std::chrono::steady_clock::now() >= next_look) {
                for (const std::string& port : usb_ports()) {
                    if (!workers.serves(port)) workers.add(port);
                }
                next_look = std::chrono::steady_clock::now() + port_look_interval;
            }
#ifdef OVREL_LINE_RECORD
            if (line && line->reachable() != line_was_reachable) {
                line_was_reachable = line->reachable();
                board.note(line_was_reachable ? "The line's database is back: the records kept here are sent."
                                              : "The line's database cannot be reached (" + line->problem() +
                                                    "): records are kept here" +
                                                    (setup.require_record ? "; no module is taken until it is back."
                                                                          : " and sent when it is back."));
            }
#endif
            board.redraw();
            real_clock().sleep_for(redraw_interval, stopping.get_token());
        }
        workers.join();
    }
#ifdef OVREL_LINE_RECORD
    if (line) {
        line->stop();
        if (line->waiting() > 0) {
            board.note(std::to_string(line->waiting()) +
                       " record(s) wait for the line's database; the next station run sends them.");
        }
    }
#endif
    board.close_table();

    station::Summary summary = board.summary();
    if (display == StationDisplay::json) {
        std::cout << station::event_line(station::summary_event(summary)) << '\n' << std::flush;
    } else {
        for (const std::string& line : summary.lines()) std::cout << line << '\n';
        std::cout << std::flush;
    }
    return summary;
}

}  // namespace

}  // namespace ovrel::cli
