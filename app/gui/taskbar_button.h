#pragma once

#include "app/workflow/taskbar_progress.h"

class wxFrame;

namespace ovrel::gui {

// Shows `show` on the frame's taskbar button: on Windows the button's
// progress bar; elsewhere, where there is no such thing, nothing. GUI thread.
void show_on_taskbar(wxFrame& frame, const TaskbarShow& show);

}  // namespace ovrel::gui
