#include "app/gui/taskbar_button.h"

#include <wx/frame.h>

#if defined(__WXMSW__) && wxUSE_TASKBARBUTTON
#include <wx/taskbarbutton.h>
#endif

namespace ovrel::gui {

#if defined(__WXMSW__) && wxUSE_TASKBARBUTTON

void show_on_taskbar(wxFrame& frame, const TaskbarShow& show) {
    // None where the shell's taskbar interface could not be had.
    wxTaskBarButton* button = frame.MSWGetTaskBarButton();
    if (!button) return;
    if (show.state == TaskbarShow::State::none) {
        button->SetProgressState(wxTASKBAR_BUTTON_NO_PROGRESS);
        return;
    }
    // The range first: a value is drawn against the range in force.
    button->SetProgressRange(100);
    button->SetProgressValue(show.percent);
    button->SetProgressState(show.state == TaskbarShow::State::error ? wxTASKBAR_BUTTON_ERROR
                                                                     : wxTASKBAR_BUTTON_NORMAL);
}

#else

void show_on_taskbar(wxFrame&, const TaskbarShow&) {}

#endif

}  // namespace ovrel::gui
