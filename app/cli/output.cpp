#include "app/cli/output.h"

#include <ostream>

namespace ovrel::cli {

namespace {

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

Output::Output(bool json, std::ostream& out, std::ostream& err) : json_(json), out_(out), err_(err) {}

void Output::line(const std::string& text) {
    if (!json_) out_ << text << '\n' << std::flush;
}

void Output::message(const std::string& text) {
    if (json_) {
        messages_.push_back(without_line_end(text));
    } else {
        out_ << without_line_end(text) << '\n' << std::flush;
    }
}

void Output::note(const std::string& text) {
    if (!json_) err_ << text << '\n' << std::flush;
}

int Output::succeed() {
    if (json_) {
        nlohmann::json object = {{"ok", true}};
        if (!messages_.empty()) object["messages"] = messages_;
        object.update(result_);
        out_ << dump_json(object) << '\n' << std::flush;
    }
    return static_cast<int>(ExitStatus::ok);
}

int Output::fail(const Failure& failure) {
    if (json_) {
        nlohmann::json object = {
            {"ok", false}, {"status", static_cast<int>(failure.status)}, {"error", kind_word(failure.status)}};
        for (const std::string& text : failure.messages) messages_.push_back(without_line_end(text));
        object["messages"] = messages_;
        object.update(result_);
        object["ok"] = false;
        out_ << dump_json(object) << '\n' << std::flush;
    } else {
        for (const std::string& text : failure.messages) err_ << without_line_end(text) << '\n';
        err_ << std::flush;
    }
    return static_cast<int>(failure.status);
}

std::string dump_json(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovrel::cli
