#pragma once

#include "app/store/operation_record.h"
#include "app/workflow/module_steps.h"
#include "platform/adapter_identity.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ovrel {

// Where the record of operations is written: begin gives the row's id (0
// when nothing was written), end writes the row's end. Either may be empty,
// and either may fill in what it knows better (the tool's version, the host,
// the snapshot the operation relates to).
struct RecordWriter {
    std::function<std::int64_t(const store::OperationRecord&)> begin;
    std::function<void(const store::OperationRecord&)> end;
};

// Who does an operation and through what.
struct RecordSubject {
    std::string operator_name;  // the signed-in e-mail, else the OS user
    std::string port;
    platform::AdapterIdentity adapter;  // of the port's USB adapter, where the system says
};

// One operation's record from its start to its end, for the window's
// machine and ovrel-cli alike: one record per operation, ended exactly once.
// What the installer was told of a failure is noted as it is shown, and the
// record ends with the last thing noted unless it ends otherwise.
//
// Never throws and never fails the work on the module: whatever the writer
// throws is dropped. One thread at a time.
class OperationRecorder {
public:
    explicit OperationRecorder(RecordWriter writer = {}) : writer_(std::move(writer)) {}
    // A record still open ends with what was noted (or failed).
    ~OperationRecorder();
    OperationRecorder(const OperationRecorder&) = delete;
    OperationRecorder& operator=(const OperationRecorder&) = delete;

    // Begins the record of `operation` on the module as `before` knows it
    // (serial, MAC, firmware and the settings' digest, where read); a record
    // still open is ended first, as noted.
    void begin(store::Operation operation, const RecordSubject& subject, const module_steps::ReadOut& before) noexcept;
    bool open() const { return open_; }

    // What the operation has learned of the module on the way (its identity,
    // the settings before), where the start had nothing of it yet.
    void learn(const module_steps::ReadOut& readout) noexcept;
    // Who does it, once known better than at the start (a sign-in).
    void set_operator(const std::string& operator_name) noexcept;

    // A failure the installer was shown, while a record is open.
    void note(store::Outcome outcome, const std::string& message) noexcept;
    // A step's failure, with the step's messages: no answer, or a link that
    // was lost on the way (a pulled cable), is the module that stopped
    // answering; anything else a failure.
    void note(const module_steps::StepResult& failure, bool link_lost = false) noexcept;

    // Ends the open record with `outcome` and `message`. `after` gives what
    // the module holds now: its identity where the start had none (a
    // read-out learns it on the way) and the settings' digest after, where
    // it holds both strings. `firmware_after` is empty where it is unknown.
    void end(store::Outcome outcome, const std::string& message, const module_steps::ReadOut& after,
             const std::string& firmware_after) noexcept;
    // Ends the open record with what was noted, or `otherwise` (and no
    // message) when nothing was. The identity as `now` has it where the
    // start had none; nothing is said of the settings or firmware after,
    // which such an end cannot know.
    void end_as_noted(store::Outcome otherwise, const module_steps::ReadOut& now = {}) noexcept;

    // The record as it stands (for the tests and ovrel-cli's output).
    const store::OperationRecord& current() const { return record_; }

private:
    void write_end() noexcept;

    RecordWriter writer_;
    store::OperationRecord record_;
    std::chrono::steady_clock::time_point started_{};
    std::optional<store::Outcome> noted_;
    std::string noted_message_;
    bool open_ = false;
};

// The SHA-256 digest of a read-out's two settings strings; empty unless it
// holds both.
std::string settings_digest_of(const module_steps::ReadOut& readout);

// The firmware version a read-out's reply gives, without its line end.
std::string firmware_of(const module_steps::ReadOut& readout);

}  // namespace ovrel
