/*
 * Carries one module command's record from its beginning to its outcome, and ends the records
 * still open when a signal stops the program. The constructor begins the record and then lists the
 * object in open_records; done(), failed(), cancelled() or the destructor ends it. open_mutex
 * guards the list and each object's mutex_ guards its recorder and secrets. Where both are held,
 * open_mutex is taken first.
 */
#include "app/cli/command_record.h"

#include "platform/adapter_identity.h"
#include "platform/host.h"

#include <mutex>
#include <vector>

namespace ovrel::cli {

store::Outcome outcome_of(ExitStatus status) {
    switch (status) {
    case ExitStatus::refused: return store::Outcome::refused;
    // No answer, a pulled cable, a boot loader that fell silent.
    case ExitStatus::module:
    case ExitStatus::transfer: return store::Outcome::stopped_answering;
    default: return store::Outcome::failed;
    }
}

namespace {

// The records of the commands under way, for a signal that ends the program.
std::mutex open_mutex;
std::vector<CommandRecord*> open_records;

}  // namespace

CommandRecord::CommandRecord(CommandSnapshots& store, store::Operation operation, const std::string& port)
    : recorder_(store.record_writer()) {
    RecordSubject subject{platform::user_name(), port, platform::adapter_of(port, platform::list_ports())};
    recorder_.begin(operation, subject, {});
    const std::lock_guard lock(open_mutex);
    // Listed last, so that end_open_records() on another thread finds only records that have
    // begun.
    open_records.push_back(this);
}

CommandRecord::~CommandRecord() {
    {
        // Off the list before anything else: the list holds bare pointers, and end_open_records()
        // must not reach an object that is going away. The lock is released before mutex_ is
        // taken.
        const std::lock_guard lock(open_mutex);
        std::erase(open_records, this);
    }
    const std::lock_guard lock(mutex_);
    recorder_.note(store::Outcome::failed, "An unexpected failure ended the command.\n");
    recorder_.end_as_noted(store::Outcome::failed);
}

void end_open_records() {
    const std::lock_guard lock(open_mutex);
    for (CommandRecord* record : open_records) record->cancelled();
}

void CommandRecord::cancelled() {
    const std::lock_guard lock(mutex_);
    // A record stays listed between its end and its destructor; one that has ended keeps the
    // outcome it has.
    if (!recorder_.open()) return;
    recorder_.note(store::Outcome::cancelled, {});
    recorder_.end_as_noted(store::Outcome::cancelled);
}

void CommandRecord::signed_in(const std::string& email) {
    const std::lock_guard lock(mutex_);
    recorder_.set_operator(email);
}

void CommandRecord::learned(const module_steps::ReadOut& readout) {
    const std::lock_guard lock(mutex_);
    recorder_.learn(readout);
}

void CommandRecord::never_keep(const std::string& secret) {
    const std::lock_guard lock(mutex_);
    if (!secret.empty()) secrets_.push_back(secret);
}

// The caller holds mutex_. The search goes on after the 8 characters of "(hidden)", so a secret
// such as "hid" is not found again in its own replacement, which would never end. With the secret
// "abc", "p=abc." becomes "p=(hidden)." and the search resumes at 10. An empty secret would match
// everywhere, which is why never_keep() drops it.
std::string CommandRecord::kept(std::string message) const {
    for (const std::string& secret : secrets_) {
        for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
            message.replace(at, secret.size(), "(hidden)");
            at += 8;
        }
    }
    return message;
}

void CommandRecord::done(const module_steps::ReadOut& after, const std::string& firmware_after,
                         const std::string& message) {
    const std::lock_guard lock(mutex_);
    recorder_.end(store::Outcome::done, kept(message), after, firmware_after);
}

void CommandRecord::failed(const Failure& failure) {
    std::string told;
    for (const std::string& text : failure.messages) told += text;
    const std::lock_guard lock(mutex_);
    recorder_.note(outcome_of(failure.status), kept(told));
    recorder_.end_as_noted(store::Outcome::failed);
}

}  // namespace ovrel::cli
