#include "app/station/module_run.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ovrel::station {
namespace {

using test::FakeClock;

// Which call of the module fails, and how.
struct Fault {
    std::string at;  // "read", "write_profile", "update_firmware", ...; empty: none
    StepFailed failure;
};

// A module that logs its calls and fails where it is told to; each call
// moves the clock on by a second, so the seconds a result gives show which
// calls it covers.
class ScriptedModule final : public StationModule {
public:
    ScriptedModule(FakeClock& clock, Fault fault) : clock_(clock), fault_(std::move(fault)) {}

    ModuleIdentity identity{"QV24000123", "00:1A:2B:3C:4D:5E", "3.0.0"};
    ModuleIdentity after_restart{"QV24000123", "00:1A:2B:3C:4D:5E", "3.1.0"};
    bool answers = true;
    std::vector<std::string> calls;

    bool wait_for_module() override {
        calls.push_back("wait_for_module");
        return answers;
    }
    ModuleIdentity read() override {
        call("read");
        return identity;
    }
    void keep_snapshot() override { call("keep_snapshot"); }
    void write_profile() override { call("write_profile"); }
    void update_firmware(const std::function<void(int)>& percent) override {
        percent(50);
        call("update_firmware");
        percent(100);
    }
    ModuleIdentity reconnect() override {
        call("reconnect");
        return after_restart;
    }
    void check_profile_kept() override { call("check_profile_kept"); }
    void wait_until_gone(const std::string&) override { call("wait_until_gone"); }

private:
    void call(const std::string& name) {
        calls.push_back(name);
        clock_.advance(std::chrono::seconds(1));
        if (fault_.at == name) throw fault_.failure;
    }

    FakeClock& clock_;
    Fault fault_;
};

class MemoryRecord final : public StationRecord {
public:
    std::map<std::string, bool> passed;
    std::vector<ModuleResult> kept;
    std::optional<std::string> keep_problem;

    std::vector<std::string> begun;
    bool has_passed(const std::string& serial) override { return passed[serial]; }
    void begin(const ModuleIdentity& module) override { begun.push_back(module.serial); }
    std::optional<std::string> keep(const ModuleResult& result, const ModuleIdentity&) override {
        if (keep_problem) return keep_problem;
        kept.push_back(result);
        if (result.passed) passed[result.serial] = true;
        return std::nullopt;
    }
};

class LoggedProgress final : public StationProgress {
public:
    std::vector<std::string> told;
    void found(const std::string& serial) override { told.push_back("found " + serial); }
    void step(Step step) override { told.push_back(std::string(step_text(step))); }
    void progress(int percent) override { told.push_back(std::to_string(percent) + "%"); }
};

const std::vector<std::string> without_update{"wait_for_module", "read", "keep_snapshot", "write_profile"};
const std::vector<std::string> with_update{"wait_for_module", "read",      "keep_snapshot",     "write_profile",
                                           "update_firmware", "reconnect", "check_profile_kept"};

struct Case {
    const char* name;
    RunOptions options;
    Fault fault;
    bool already_passed;
    std::string restarted_firmware;  // what the module reports after the update
    bool passed;
    std::string reason;
    bool stopped_answering;
    std::vector<std::string> calls;
    std::string firmware;  // the result's
};

const RunOptions update_to_310{true, "3.1.0", false};

const std::vector<Case> cases{
    {"no update asked: read, snapshot, profile", {}, {}, false, "3.1.0", true, "", false, without_update, "3.0.0"},
    {"already the latest: no transfer",
     {true, "3.0.0", false},
     {},
     false,
     "3.1.0",
     true,
     "",
     false,
     without_update,
     "3.0.0"},
    {"update with the health check", update_to_310, {}, false, "3.1.0", true, "", false, with_update, "3.1.0"},
    {"a repeat is refused before anything is written",
     update_to_310,
     {},
     true,
     "3.1.0",
     false,
     reason_already_done,
     false,
     {"wait_for_module", "read"},
     "3.0.0"},
    {"a repeat allowed goes through", {true, "3.1.0", true}, {}, true, "3.1.0", true, "", false, with_update, "3.1.0"},
    {"cable pulled in the transfer",
     update_to_310,
     {"update_firmware", {"transfer failed", true}},
     false,
     "3.1.0",
     false,
     "transfer failed",
     true,
     {"wait_for_module", "read", "keep_snapshot", "write_profile", "update_firmware"},
     "3.0.0"},
    {"profile not kept: no update after it",
     update_to_310,
     {"write_profile", {"read back differs: Static IP"}},
     false,
     "3.1.0",
     false,
     "read back differs: Static IP",
     false,
     {"wait_for_module", "read", "keep_snapshot", "write_profile"},
     "3.0.0"},
    {"still the old version after the restart",
     update_to_310,
     {},
     false,
     "3.0.0",
     false,
     reason_not_updated,
     false,
     {"wait_for_module", "read", "keep_snapshot", "write_profile", "update_firmware", "reconnect"},
     "3.0.0"},
    {"settings lost in the update",
     update_to_310,
     {"check_profile_kept", {"settings lost in the update"}},
     false,
     "3.1.0",
     false,
     "settings lost in the update",
     false,
     with_update,
     "3.1.0"},
    {"no answer to the read",
     {},
     {"read", {"no answer", true}},
     false,
     "3.1.0",
     false,
     "no answer",
     true,
     {"wait_for_module", "read"},
     ""},
};

class ModuleRunCases : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleRunCases, StepsAndResult) {
    const Case& c = GetParam();
    FakeClock clock;
    ScriptedModule module(clock, c.fault);
    module.after_restart.firmware = c.restarted_firmware;
    if (c.fault.at == "read") module.identity = {};
    MemoryRecord record;
    record.passed[module.identity.serial] = c.already_passed;
    LoggedProgress progress;

    const auto result = run_module("/dev/ttyUSB0", module, record, progress, c.options, clock);
    ASSERT_TRUE(result);
    EXPECT_EQ(module.calls, c.calls);
    EXPECT_EQ(result->passed, c.passed);
    EXPECT_EQ(result->reason, c.reason);
    EXPECT_EQ(result->stopped_answering, c.stopped_answering);
    EXPECT_EQ(result->firmware, c.firmware);
    EXPECT_EQ(result->port, "/dev/ttyUSB0");
    // Every step the module took, the wait excepted, is in the seconds.
    EXPECT_DOUBLE_EQ(result->seconds, static_cast<double>(c.calls.size() - 1));
    // Every module that answered is recorded once, a refused repeat too.
    ASSERT_EQ(record.kept.size(), 1U);
    EXPECT_EQ(record.kept[0].passed, c.passed);
    EXPECT_EQ(record.kept[0].reason, c.reason);
    // Begun before the first write, once the module is known and not refused.
    const bool taken = c.calls.size() > 2;
    EXPECT_EQ(record.begun, taken ? std::vector<std::string>{module.identity.serial} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Station, ModuleRunCases, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

TEST(ModuleRun, TellsTheStepsInOrderWithTheTransferProgress) {
    FakeClock clock;
    ScriptedModule module(clock, {});
    MemoryRecord record;
    LoggedProgress progress;
    ASSERT_TRUE(run_module("P", module, record, progress, update_to_310, clock));
    const std::vector<std::string> expected{"waiting", "reading", "found QV24000123", "writing",  "updating",
                                            "50%",     "100%",    "restarting",       "checking", "recording"};
    EXPECT_EQ(progress.told, expected);
}

TEST(ModuleRun, StationStoppedBeforeAnyModuleAnswered) {
    FakeClock clock;
    ScriptedModule module(clock, {});
    module.answers = false;
    MemoryRecord record;
    LoggedProgress progress;
    EXPECT_FALSE(run_module("P", module, record, progress, update_to_310, clock));
    EXPECT_TRUE(record.kept.empty());
    EXPECT_EQ(module.calls, std::vector<std::string>{"wait_for_module"});
}

TEST(ModuleRun, AnotherModuleAfterTheRestartFails) {
    FakeClock clock;
    ScriptedModule module(clock, {});
    module.after_restart.serial = "QV24000999";
    MemoryRecord record;
    LoggedProgress progress;
    const auto result = run_module("P", module, record, progress, update_to_310, clock);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->passed);
    EXPECT_EQ(result->reason, "another module answers after the update");
}

// A read cut off after the serial number still names the module in its
// FAIL line and record.
TEST(ModuleRun, AReadCutOffAfterTheSerialNumberNamesTheModule) {
    FakeClock clock;
    ScriptedModule module(clock, {"read", {"Failed to get Monitoring config", true, "QV24000777"}});
    MemoryRecord record;
    LoggedProgress progress;
    const auto result = run_module("P", module, record, progress, {}, clock);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->serial, "QV24000777");
    ASSERT_EQ(record.kept.size(), 1U);
    EXPECT_EQ(record.kept[0].serial, "QV24000777");
}

// A module whose record could not be kept must not leave the line as done.
TEST(ModuleRun, ARecordNotKeptFailsThePass) {
    FakeClock clock;
    ScriptedModule module(clock, {});
    MemoryRecord record;
    record.keep_problem = "record not kept: the store could not be written";
    LoggedProgress progress;
    const auto result = run_module("P", module, record, progress, {}, clock);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->passed);
    EXPECT_EQ(result->reason, "record not kept: the store could not be written");
}

}  // namespace
}  // namespace ovrel::station
