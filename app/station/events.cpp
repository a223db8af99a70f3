/*
 * Builds the JSON objects a station run reports and turns them into text. Events about a port
 * start from one shared base holding the format, kind, port and serial, then add their own fields;
 * the summary starts from the smaller base, having no port. Nothing is written out here:
 * event_line() gives the caller the text.
 */
#include "app/station/events.h"

#include "app/station/result_line.h"

namespace ovrel::station {

namespace {

nlohmann::json event(const char* kind) { return {{"format", events_format}, {"event", kind}}; }

nlohmann::json port_event(const char* kind, const std::string& port, const std::string& serial) {
    nlohmann::json made = event(kind);
    made["port"] = port;
    made["serial"] = serial;
    return made;
}

}  // namespace

nlohmann::json found_event(const std::string& port, const std::string& serial) {
    return port_event("found", port, serial);
}

nlohmann::json step_event(const std::string& port, const std::string& serial, Step step) {
    nlohmann::json made = port_event("step", port, serial);
    made["step"] = std::string(step_text(step));
    return made;
}

nlohmann::json progress_event(const std::string& port, const std::string& serial, int percent) {
    nlohmann::json made = port_event("progress", port, serial);
    made["percent"] = percent;
    return made;
}

nlohmann::json result_event(const ModuleResult& result) {
    nlohmann::json made = port_event("result", result.port, result.serial);
    made["passed"] = result.passed;
    made["mac"] = result.mac;
    made["firmware"] = result.firmware;
    made["seconds"] = result.seconds;
    // The key is present for a PASS too, as null, so a reader can look it up without testing for
    // it.
    made["reason"] = result.passed ? nlohmann::json(nullptr) : nlohmann::json(result.reason);
    made["line"] = result_line(result);
    return made;
}

nlohmann::json hook_event(const std::string& port, const std::string& serial, const std::string& problem) {
    nlohmann::json made = port_event("hook", port, serial);
    made["ok"] = problem.empty();
    if (!problem.empty()) made["problem"] = problem;
    return made;
}

nlohmann::json summary_event(const Summary& summary) {
    nlohmann::json made = event("summary");
    made["passed"] = summary.passed();
    made["failed"] = summary.failed();
    // Set before the loop so that a run without failures gives {} rather than no key. The object
    // orders its keys by name, so the most-frequent-first order of by_reason() is not kept.
    made["by_reason"] = nlohmann::json::object();
    for (const auto& [reason, count] : summary.by_reason()) made["by_reason"][reason] = count;
    return made;
}

std::string event_line(const nlohmann::json& event) {
    // An indent of -1 keeps the object on one line, and a line break inside a string is escaped,
    // so one event cannot spread over two lines. The replace handler matters because the default
    // one throws on invalid UTF-8.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovrel::station
