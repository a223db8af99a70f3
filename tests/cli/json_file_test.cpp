// Settings files are read with their size and depth bounded before anything
// is built: a file of nested brackets once overflowed the stack, and a large
// one took gigabytes.
#include "app/cli/exit_status.h"
#include "app/cli/json_file.h"
#include "app/form/settings_file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ovrel::cli {
namespace {

// The Failure that reading the file raises; nothing when it reads.
std::optional<Failure> failure_of(const std::filesystem::path& file) {
    try {
        read_json_file(file.string());
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(JsonFile, RefusesWhatItCannotUseWithAClearMessage) {
    test::TempDir dir;
    const std::string nested(200 * 1024, '[');
    struct Case {
        std::string name;
        std::string content;
        ExitStatus status;
        std::string says;
    };
    const Case cases[] = {
        {"brackets.json", nested + std::string(200 * 1024, ']'), ExitStatus::usage, "nests deeper than 16 levels"},
        {"open.json", nested, ExitStatus::usage, "nests deeper than 16 levels"},
        {"text.json", "dhcp=false", ExitStatus::usage, "is not JSON"},
        {"empty.json", "", ExitStatus::usage, "is not JSON"},
        {"large.json", std::string(form::settings_file_size_limit + 1, ' ') + "{}", ExitStatus::usage,
         "is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        const auto file = dir.path() / c.name;
        test::write_file(file, c.content);
        const auto failure = failure_of(file);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->status, c.status) << c.name;
        ASSERT_EQ(failure->messages.size(), 1u) << c.name;
        EXPECT_NE(failure->messages[0].find(c.says), std::string::npos) << c.name << ": " << failure->messages[0];
    }
    const auto missing = failure_of(dir.path() / "missing.json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, ExitStatus::file);
}

TEST(JsonFile, ReadsAFileAtTheLimits) {
    test::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // 16 levels in all, and padding up to the size limit.
    std::string text = std::string(15, '[') + R"({"dhcp":false})" + std::string(15, ']');
    text += std::string(form::settings_file_size_limit - text.size(), ' ');
    test::write_file(file, text);
    const nlohmann::json document = read_json_file(file.string());
    const nlohmann::json* inner = &document;
    for (int level = 0; level < 15; ++level) {
        ASSERT_TRUE(inner->is_array() && inner->size() == 1u);
        inner = &(*inner)[0];
    }
    EXPECT_EQ(*inner, nlohmann::json({{"dhcp", false}}));
}

// A file far larger than any settings is refused after reading no more than
// the limit: at once, whatever its size.
TEST(JsonFile, AHugeFileIsRefusedWithoutReadingIt) {
    test::TempDir dir;
    const auto file = dir.path() / "huge.json";
    test::write_file(file, "{");
    std::filesystem::resize_file(file, 512ull << 20);  // sparse where the file system allows
    const auto started = std::chrono::steady_clock::now();
    const auto failure = failure_of(file);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, ExitStatus::usage);
}

}  // namespace
}  // namespace ovrel::cli
