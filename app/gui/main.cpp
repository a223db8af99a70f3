// The program's entry: the application object and the main window.

#include "app/gui/update_frame.h"

#ifdef OVREL_HAVE_CLOUD
#include "app/gui/cloud_startup.h"
#endif
#ifdef OVREL_HAVE_UPDATE_SERVICES
#include "app/services/update_services.h"
#endif
#ifdef _WIN32
#include "app/gui/windows/working_directory.h"
#endif

#include <wx/app.h>
#include <wx/image.h>

namespace ovrel::gui {

namespace {

class OvrelApp : public wxApp {
public:
    bool OnInit() override {
        // No command-line arguments: skip wxApp's own parsing.
        wxInitAllImageHandlers();
        FrameServices services;
#ifdef OVREL_HAVE_CLOUD
        services.startup = cloud_startup_services();
#endif
#ifdef OVREL_HAVE_UPDATE_SERVICES
        services.update = real_update_services();
#endif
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
#ifdef _WIN32
    // The pictures and the firmware image are files in the working directory.
    ensure_writable_working_directory();
#endif
    wxApp::SetInstance(new OvrelApp);
    return wxEntry(argc, argv);
}

}  // namespace ovrel::gui

// cli: the process entry.
int main(int argc, char** argv) { return ovrel::gui::main(argc, argv); }
