#pragma once

#include "app/cli/exit_status.h"
#include "app/cli/snapshot_keeping.h"
#include "app/store/operation_record.h"
#include "app/workflow/module_steps.h"
#include "app/workflow/operation_recorder.h"

#include <string>
#include <vector>

namespace ovrel::cli {

// The record of the operation a command does on a module: begun when the
// object is made (so that a process killed in the middle leaves it
// started), ended once with the command's outcome. Who did it is this
// computer's user until a sign-in names the installer.
//
// A command runs its work through run(): a Failure ends the record with the
// outcome its status stands for and the messages the person was shown.
class CommandRecord {
public:
    CommandRecord(CommandSnapshots& store, store::Operation operation, const std::string& port);
    // Still open: ended by something other than a Failure.
    ~CommandRecord();
    CommandRecord(const CommandRecord&) = delete;
    CommandRecord& operator=(const CommandRecord&) = delete;

    template <typename Work>
    void run(Work&& work) {
        try {
            work();
        } catch (const Failure& failure) {
            failed(failure);
            throw;
        }
    }

    void signed_in(const std::string& email) { recorder_.set_operator(email); }
    // A secret the command knows (the receiver password) that a message may
    // carry where the person asked to see it: the record keeps "(hidden)".
    void never_keep(const std::string& secret);
    // The module's identity and its settings before, once read.
    void learned(const module_steps::ReadOut& readout) { recorder_.learn(readout); }
    // The end, with what the module holds now (`after`) and its firmware.
    void done(const module_steps::ReadOut& after, const std::string& firmware_after, const std::string& message = {});
    void failed(const Failure& failure);

private:
    std::string kept(std::string message) const;

    OperationRecorder recorder_;
    std::vector<std::string> secrets_;
};

// What a command's failure stands for in the record.
store::Outcome outcome_of(ExitStatus status);

}  // namespace ovrel::cli
