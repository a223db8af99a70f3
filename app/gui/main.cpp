// The program's entry: the application object and the main window.

#include "app/gui/check_mark.h"
#include "app/gui/cloud_startup.h"
#include "app/gui/update_frame.h"
#include "app/gui/working_directory.h"
#include "app/services/device_services.h"
#include "platform/core_dumps.h"
#include "platform/heap.h"

#include <wx/app.h>

namespace ovrel::gui {

namespace {

class OvrelApp : public wxApp {
public:
    bool OnInit() override {
        // No command-line arguments: skip wxApp's own parsing. No image
        // handlers either: the pictures are PNG only, and load_pictures()
        // adds that one; registering them all would set up unused readers.

        draw_check_mark_from_png();
        FrameServices services;
        services.startup = cloud_startup_services();
        services.update = device_update_services();
        auto* frame = new UpdateFrame(nullptr, "Pellomar", std::move(services));
        frame->Centre();
        frame->Show();
        return true;
    }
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
    return wxEntry(argc, argv);
}

}  // namespace ovrel::gui

// The process entry.
int main(int argc, char** argv) { return ovrel::gui::main(argc, argv); }
