#include "app/cli/json_file.h"

#include "app/cli/exit_status.h"
#include "common/bounded_json.h"

#include <fstream>

namespace ovrel::cli {

nlohmann::json read_json_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{ExitStatus::file, {"Cannot read " + path + "\n"}};
    // One byte more than the limit tells a file at the limit from a larger one
    // without reading the rest of it.
    std::string text(json_file_size_limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) throw Failure{ExitStatus::file, {"Cannot read " + path + "\n"}};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > json_file_size_limit) {
        throw Failure{ExitStatus::usage,
                      {path + " is larger than " + std::to_string(json_file_size_limit >> 20) + " MiB\n"}};
    }
    nlohmann::json document;
    switch (read_bounded_json(text, document, json_file_depth_limit)) {
    case JsonReading::json: return document;
    case JsonReading::not_json: break;
    case JsonReading::too_deep:
        throw Failure{ExitStatus::usage,
                      {path + " nests deeper than " + std::to_string(json_file_depth_limit) + " levels\n"}};
    }
    throw Failure{ExitStatus::usage, {path + " is not JSON\n"}};
}

}  // namespace ovrel::cli
