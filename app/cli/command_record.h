#pragma once

#include "app/cli/exit_status.h"
#include "app/cli/snapshot_keeping.h"
#include "app/store/operation_record.h"
#include "app/workflow/module_steps.h"
#include "app/workflow/operation_recorder.h"

#include <mutex>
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
//
// Threads: the command's thread, and end_open_records() from the thread that
// ends the program on a signal; a mutex of its own keeps them apart.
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

    void signed_in(const std::string& email);
    // A secret the command knows (the receiver password) that a message may
    // carry where the person asked to see it: the record keeps "(hidden)".
    void never_keep(const std::string& secret);
    // The module's identity and its settings before, once read.
    void learned(const module_steps::ReadOut& readout);
    // The end, with what the module holds now (`after`) and its firmware.
    void done(const module_steps::ReadOut& after, const std::string& firmware_after, const std::string& message = {});
    void failed(const Failure& failure);

    // Ends the record as cancelled by the installer: the program is being
    // ended by a signal (Ctrl+C, a closed terminal) and will not unwind.
    void cancelled();

private:
    std::string kept(std::string message) const;

    std::mutex mutex_;  // recorder_ and secrets_
    OperationRecorder recorder_;
    std::vector<std::string> secrets_;
};

// Ends every record still open as cancelled by the installer, for a program
// that is being ended by a signal without unwinding. Any thread.
void end_open_records();

// What a command's failure stands for in the record.
store::Outcome outcome_of(ExitStatus status);

}  // namespace ovrel::cli
