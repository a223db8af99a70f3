#pragma once

#include "app/cli/exit_status.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::cli {

// What a command tells: lines for a person, or one JSON object for a script.
// In JSON mode nothing but that object reaches standard output.
class Output {
public:
    Output(bool json, std::ostream& out, std::ostream& err);

    bool json() const { return json_; }

    // A line of the human output (standard output); dropped in JSON mode.
    void line(const std::string& text);
    // A message for the person: standard output in human mode, the "messages"
    // member in JSON mode. A trailing line end is dropped.
    void message(const std::string& text);
    // A remark about progress or a step (standard error in human mode,
    // dropped in JSON mode).
    void note(const std::string& text);
    // A message about something beside the command's work (the local store):
    // standard error in human mode, so that the command's own output stays
    // as it is, the "messages" member in JSON mode.
    void aside(const std::string& text);
    // Whether aside() was given this text already: a failure that has the
    // same cause then need not repeat it.
    bool said_aside(const std::string& text) const;

    // The command printed its own JSON lines (the station's events): in
    // JSON mode succeed() and fail() print no object then.
    void end_with_own_lines() { own_lines_ = true; }
    // Data the command gives as it is (CSV rows, JSON lines): to standard
    // output in either mode, unchanged. A command that gives data ends
    // without the JSON object of its success.
    void data(const std::string& text);

    // The JSON object being built.
    nlohmann::json& result() { return result_; }

    // Ends the command: prints the JSON object with "ok" and, for a failure,
    // "status", "error" and the failure's messages (standard error in human
    // mode). Returns the exit status.
    int succeed();
    int fail(const Failure& failure);

private:
    const bool json_;
    bool own_lines_ = false;
    std::ostream& out_;
    std::ostream& err_;
    nlohmann::json result_ = nlohmann::json::object();
    nlohmann::json messages_ = nlohmann::json::array();
    bool gave_data_ = false;
    std::vector<std::string> asides_;
};

// Text for a person's terminal with its control characters shown as \xNN:
// a module's or the cloud's strings could otherwise move the cursor, rewrite
// what was printed or change the terminal's state. Tabs stay, and line feeds
// with `keep_line_ends` (messages of several lines).
std::string shown_on_terminal(std::string_view text, bool keep_line_ends);

// Text from the module or the cloud as JSON can carry it: bytes that are not
// UTF-8 are replaced rather than failing the output.
std::string dump_json(const nlohmann::json& value);

}  // namespace ovrel::cli
