// The program's entry: the application object and the main window.

#include "app/gui/check_mark.h"
#include "app/gui/cloud_startup.h"
#include "app/gui/update_frame.h"
#include "app/gui/working_directory.h"
#include "app/services/device_services.h"
#include "app/services/snapshot_keeper.h"
#include "platform/core_dumps.h"
#include "platform/heap.h"
#include "platform/signals.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::gui {

namespace {

// The signal that asked the program to end (0: none): once the window has
// gone, the process ends as that signal would have ended it.
std::atomic<int> ending_signal{0};

class OvrelApp : public wxApp {
public:
    bool OnInit() override {
        // No command-line arguments: skip wxApp's own parsing. No image
        // handlers either: the pictures are PNG only, and load_pictures()
        // adds that one; registering them all would set up unused readers.

        // Ctrl+C, a kill, a closed session: handled on the GUI thread, in
        // the order they came. Started before the sign-in, so that a signal
        // then ends the program too.
        end_requests_.emplace([this](int signal) { CallAfter([this, signal] { OnEndRequest(signal); }); });
        Bind(
            wxEVT_TIMER, [this](wxTimerEvent&) { close_once_written(); }, write_wait_.GetId());

        draw_check_mark_from_png();
        FrameServices services;
        services.startup = cloud_startup_services();
        services.update = device_update_services();
        // The store's news may come from the state thread: always posted
        // here, and held until the window is shown, after the sign-in.
        const auto keeper = std::make_shared<SnapshotKeeper>(std::filesystem::path(), [this](const std::string& text) {
            CallAfter([this, text] { OnStoreNews(text); });
        });
        services.update.keep_snapshot = SnapshotKeeper::callback(keeper);
        services.update.snapshot_before_update = SnapshotKeeper::before_update_callback(keeper);
        services.update.record = SnapshotKeeper::record_writer(keeper);
        auto* frame = new UpdateFrame(nullptr, "Pellomar", std::move(services));
        // Until the sign-in and the port dialog of start-up are over, a
        // signal ends the program at once.
        frame->start();
        frame_ = frame;
        frame_made_ = true;
        frame->Centre();
        frame->Show();
        shown_ = true;
        for (const std::string& text : store_news_) CallAfter([this, text] { OnStoreNews(text); });
        store_news_.clear();
        return true;
    }

    int OnExit() override {
        write_wait_.Stop();
        // No request may reach the application once it is being taken down.
        end_requests_.reset();
        return wxApp::OnExit();
    }

private:
    // A request to end the program (GUI thread): the window closes as if
    // closed, once a save or a transfer under way has ended.
    void OnEndRequest(int signal) {
        int none = 0;
        ending_signal.compare_exchange_strong(none, signal);
        // Before the window is there nothing can be written: end at once.
        if (!frame_made_) platform::end_as_signalled(ending_signal.load());
        // A window already closing ends the process once its transfer has
        // ended; main() then acts on the signal.
        if (!frame_ || frame_->closing() || write_wait_.IsRunning()) return;
        if (frame_->write_must_end_first()) {
            write_wait_.Start(100);
            return;
        }
        close_window();
    }

    // What the local store has to say (GUI thread). It never stops the work
    // on a module: the installer is told, and that is all.
    void OnStoreNews(const std::string& text) {
        if (!shown_) {
            store_news_.push_back(text);
            return;
        }
        if (frame_ && !frame_->closing()) frame_->say(text);
    }

    void close_once_written() {
        if (frame_ && frame_->write_must_end_first()) return;
        write_wait_.Stop();
        close_window();
    }

    void close_window() {
        if (!frame_) return;
        // A dialog of the window's own (the port dialog, say) holds the event
        // loop: it is cancelled as its Cancel button would, and the window
        // closes on a later tick, once the dialog's handler has returned.
        bool cancelled = false;
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
                cancelled = true;
            }
        }
        if (cancelled) {
            write_wait_.Start(100);
            return;
        }
        frame_->Close();
    }

    std::optional<platform::EndRequestWatch> end_requests_;
    wxWeakRef<UpdateFrame> frame_;  // null once the window has gone
    bool frame_made_ = false;
    bool shown_ = false;
    std::vector<std::string> store_news_;  // until the window is shown
    wxTimer write_wait_{this};
};

}  // namespace

// Makes the application and the main window and runs the event loop until
// the last window is gone.
int main(int argc, char** argv) {
    // The sign-in's password and the client secret pass through this process.
    platform::keep_out_of_core_dumps();
    // The pictures are files in the working directory: never the folder the
    // program was started in, where they could be the installer's own.
    if (!enter_program_folder()) return 1;
    // The state, link, loader and token threads allocate little and seldom
    // at once: one shared arena keeps about half a megabyte less resident.
    platform::share_one_heap_arena();
    wxApp::SetInstance(new OvrelApp);
    const int status = wxEntry(argc, argv);
    if (const int signal = ending_signal.load(); signal != 0) platform::end_as_signalled(signal);
    return status;
}

}  // namespace ovrel::gui

// The process entry.
int main(int argc, char** argv) { return ovrel::gui::main(argc, argv); }
