// The yardstick for the program's memory: the least a wxGTK window of the
// same kind holds, a frame with a status bar and twenty text fields and
// nothing else (no pictures, no network, no threads of its own).

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

constexpr int field_count = 20;

class MinimalApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Minimal window");
        auto* panel = new wxPanel(frame);
        auto* column = new wxBoxSizer(wxVERTICAL);
        for (int n = 0; n < field_count; ++n) column->Add(new wxTextCtrl(panel, wxID_ANY), 0, wxEXPAND | wxALL, 2);
        panel->SetSizer(column);
        frame->CreateStatusBar(1);
        frame->SetStatusText("Ready");
        frame->Fit();
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(MinimalApp);
