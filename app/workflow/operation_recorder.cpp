/*
 * Builds one operation's record in memory and hands it to the writer callbacks at its start and at
 * its end. begin() resets and opens the record; learn(), set_operator() and note() act only while
 * it is open; end() and end_as_noted() settle the outcome and both finish through write_end(),
 * which closes it. Identity fields keep the first value a read-out supplies, so the order of calls
 * decides what is stored. The recording methods are noexcept, so exceptions from copies or the
 * writer are caught inside; one that escaped would terminate the program.
 */
#include "app/workflow/operation_recorder.h"

#include "app/store/operation_records.h"
#include "app/store/utc_time.h"
#include "common/diagnostics.h"
#include "common/trimmed.h"

namespace ovrel {

namespace {

// The identity as a read-out has it; fields it has not reached are empty.
void take_identity(store::OperationRecord& record, const module_steps::ReadOut& readout) {
    if (record.serial.empty()) record.serial = readout.serial_read;
    if (record.mac.empty()) record.mac = trimmed(readout.unit.mac_address);
    if (record.firmware_before.empty()) record.firmware_before = firmware_of(readout);
    if (record.settings_digest_before.empty()) record.settings_digest_before = settings_digest_of(readout);
}

}  // namespace

std::string settings_digest_of(const module_steps::ReadOut& readout) {
    // A partial read-out gives no digest, so take_identity leaves the field empty for a fuller
    // read-out to fill.
    if (readout.network_string.empty() || readout.monitoring_string.empty()) return {};
    return store::settings_digest(readout.network_string, readout.monitoring_string);
}

std::string firmware_of(const module_steps::ReadOut& readout) { return trimmed(readout.firmware_reply); }

OperationRecorder::~OperationRecorder() {
    if (open_) end_as_noted(store::Outcome::failed);
}

void OperationRecorder::begin(store::Operation operation, const RecordSubject& subject,
                              const module_steps::ReadOut& before) noexcept {
    try {
        // Must come before the reset below, which would discard the old record before its end was
        // written.
        if (open_) end_as_noted(store::Outcome::failed);
        record_ = store::OperationRecord{};
        record_.started_at = store::utc_time_text(std::chrono::system_clock::now());
        record_.operation = operation;
        record_.operator_name = subject.operator_name;
        record_.port = subject.port;
        record_.adapter_vendor_id = subject.adapter.vendor_id;
        record_.adapter_product_id = subject.adapter.product_id;
        record_.adapter_serial = subject.adapter.serial;
        take_identity(record_, before);
        // The duration is measured on the steady clock, since the system clock may be adjusted
        // while the operation runs.
        started_ = std::chrono::steady_clock::now();
        noted_.reset();
        noted_message_.clear();
        // Set before the writer is called: if that throws, the record is still open and gets its
        // end. A throw further up leaves it closed.
        open_ = true;
        if (writer_.begin) record_.id = writer_.begin(record_);
    } catch (...) {
        // The operation goes on without its record's start; its end is
        // still written where the start was.
    }
}

void OperationRecorder::learn(const module_steps::ReadOut& readout) noexcept {
    if (!open_) return;
    try {
        take_identity(record_, readout);
    } catch (...) {  // the end takes it again
    }
}

void OperationRecorder::set_operator(const std::string& operator_name) noexcept {
    if (!open_) return;
    try {
        record_.operator_name = operator_name;
    } catch (...) {
    }
}

void OperationRecorder::note(store::Outcome outcome, const std::string& message) noexcept {
    if (!open_) return;
    try {
        // Set first because this assignment cannot throw, while copying the message can.
        noted_ = outcome;
        noted_message_ = message;
    } catch (...) {  // no memory for the message: the outcome stands
    }
}

void OperationRecorder::note(const module_steps::StepResult& failure, bool link_lost) noexcept {
    if (failure.ok()) return;
    try {
        note(link_lost || failure.failure == module_steps::StepFailure::no_answer ? store::Outcome::stopped_answering
                                                                                  : store::Outcome::failed,
             failure.text());
    } catch (...) {
    }
}

void OperationRecorder::end(store::Outcome outcome, const std::string& message, const module_steps::ReadOut& after,
                            const std::string& firmware_after) noexcept {
    if (!open_) return;
    try {
        take_identity(record_, after);
        record_.outcome = outcome;
        record_.message = message;
        record_.firmware_after = firmware_after;
        record_.settings_digest_after = settings_digest_of(after);
    } catch (...) {
    }
    // Outside the try, so the end is written even when copying a field failed.
    write_end();
}

void OperationRecorder::end_as_noted(store::Outcome otherwise, const module_steps::ReadOut& now) noexcept {
    if (!open_) return;
    // A noted outcome outranks the caller's: after a note of stopped_answering, ending with
    // cancelled as `otherwise` still records stopped_answering.
    record_.outcome = noted_.value_or(otherwise);
    try {
        take_identity(record_, now);
        record_.message = noted_ ? noted_message_ : std::string();
    } catch (...) {
    }
    write_end();
}

void OperationRecorder::write_end() noexcept {
    // Cleared before the writer runs, so a writer that throws does not lead the destructor to end
    // the record again.
    open_ = false;
    try {
        record_.ended_at = store::utc_time_text(std::chrono::system_clock::now());
        // The cast drops fractions: 1999.6 ms is recorded as 1999.
        record_.duration_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
        if (writer_.end) writer_.end(record_);
    } catch (...) {
        try {
            diag("The record of the operation was not written");
        } catch (...) {  // nothing more to do: the work goes on
        }
    }
}

}  // namespace ovrel
