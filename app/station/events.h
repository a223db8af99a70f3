#pragma once

#include "app/station/module_result.h"
#include "app/station/step.h"
#include "app/station/summary.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel::station {

// The station's events for scripts (--json): one JSON object per line.
// Every event carries "format" (this version; a change that could break a
// reader raises it), "event" (its kind) and, but for the summary, "port".
inline constexpr int events_format = 1;

// A module answered on the port: its "serial".
nlohmann::json found_event(const std::string& port, const std::string& serial);
// The worker went on to "step" (the table's word) with the module "serial".
nlohmann::json step_event(const std::string& port, const std::string& serial, Step step);
// The transfer's "percent".
nlohmann::json progress_event(const std::string& port, const std::string& serial, int percent);
// The module's end: "passed", "serial", "mac", "firmware", "seconds",
// "reason" (null for a PASS) and "line", the plain output's line.
nlohmann::json result_event(const ModuleResult& result);
// The hand-off program after a PASS: "ok" and, when not, "problem".
nlohmann::json hook_event(const std::string& port, const std::string& serial, const std::string& problem);
// The station stopped taking modules: "passed", "failed", "by_reason"
// (reason to count).
nlohmann::json summary_event(const Summary& summary);

// The event as its line, without the line end. Bytes that are not UTF-8
// (a module's odd reply) are replaced rather than failing the line.
std::string event_line(const nlohmann::json& event);

}  // namespace ovrel::station
