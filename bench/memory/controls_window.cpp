// The program's main window with nothing behind it: the same kinds and
// about the same numbers of controls (labels, text fields, check boxes, a
// combo box, a gauge, three large buttons, two group boxes, a menu bar and a
// status bar), after a modal dialog with two fields has been shown and
// closed, as the sign-in is. No pictures, no network, no cryptography, no threads of its
// own. Measured beside the minimal window, it tells how much of the
// program's memory the toolkit takes for these controls alone.

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

// Counts as in the program's window: label-and-field rows per group, plus
// the read-only fields beside the buttons.
constexpr int network_rows = 9;
constexpr int monitoring_rows = 11;
constexpr int side_fields = 2;

void add_rows(wxWindow* parent, wxSizer* group, int rows) {
    for (int n = 0; n < rows; ++n) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(parent, wxID_ANY, wxString::Format("Setting %d", n)), 1, wxALIGN_CENTER_VERTICAL);
        row->Add(new wxTextCtrl(parent, wxID_ANY), 2);
        group->Add(row, 0, wxALL | wxEXPAND, 4);
    }
}

wxSizer* group_with_heading(wxWindow* parent, const char* heading) {
    auto* group = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, wxString()), wxVERTICAL);
    auto* title = new wxStaticText(parent, wxID_ANY, heading);
    title->SetFont(title->GetFont().Larger().Bold());
    group->Add(title, 0, wxALL, 4);
    auto* check_row = new wxBoxSizer(wxHORIZONTAL);
    check_row->Add(new wxStaticText(parent, wxID_ANY, "Enable"), 1);
    check_row->Add(new wxCheckBox(parent, wxID_ANY, wxString()), 1);
    group->Add(check_row, 0, wxALL, 4);
    return group;
}

wxButton* large_button(wxWindow* parent, const char* text) {
    auto* button = new wxButton(parent, wxID_ANY, text, wxDefaultPosition, wxSize(250, 50));
    button->SetFont(button->GetFont().Larger());
    return button;
}

void show_dialog_once(wxWindow* parent) {
    wxDialog dialog(parent, wxID_ANY, "Dialog");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxTextCtrl(&dialog, wxID_ANY), 0, wxALL | wxEXPAND, 4);
    column->Add(new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD), 0,
                wxALL | wxEXPAND, 4);
    column->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 4);
    dialog.SetSizerAndFit(column);
    wxTimer close_soon;
    close_soon.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
    close_soon.StartOnce(300);
    dialog.ShowModal();
}

class ControlsApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Controls window");
        auto* panel = new wxPanel(frame);

        auto* network = group_with_heading(panel, "Network");
        add_rows(panel, network, network_rows);
        auto* monitoring = group_with_heading(panel, "Monitoring");
        add_rows(panel, monitoring, monitoring_rows);
        const wxString formats[] = {"One", "Two"};
        monitoring->Add(
            new wxComboBox(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 2, formats, wxCB_DROPDOWN), 0,
            wxALL, 4);

        auto* groups = new wxBoxSizer(wxHORIZONTAL);
        groups->Add(network, 0, wxEXPAND);
        groups->Add(monitoring, 0, wxEXPAND);
        auto* form = new wxBoxSizer(wxVERTICAL);
        form->Add(groups, 0, wxEXPAND);
        form->Add(large_button(panel, "Save"), 0, wxALIGN_RIGHT | wxALL, 5);

        auto* side = new wxBoxSizer(wxVERTICAL);
        side->Add(large_button(panel, "Connect"));
        side->Add(new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxSize(250, -1)));
        side->Add(large_button(panel, "Update"));
        add_rows(panel, side, side_fields);
        side->Add(new wxStaticText(panel, wxID_ANY, "Notes"), 0, wxALL, 5);

        auto* columns = new wxBoxSizer(wxHORIZONTAL);
        columns->Add(form, 0, wxEXPAND);
        columns->Add(side, 0, wxEXPAND);
        panel->SetSizer(columns);

        auto* file = new wxMenu;
        file->Append(wxID_ANY, "&Settings...\tCtrl-H");
        file->AppendSeparator();
        file->Append(wxID_EXIT);
        auto* help = new wxMenu;
        help->Append(wxID_ANY, "Save &log...");
        help->Append(wxID_ABOUT);
        auto* bar = new wxMenuBar;
        bar->Append(file, "&File");
        bar->Append(help, "&Help");
        frame->SetMenuBar(bar);
        frame->CreateStatusBar(1);
        frame->SetStatusText("Ready");

        show_dialog_once(frame);
        auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
        frame_sizer->Add(panel, 1, wxEXPAND);
        frame->SetSizerAndFit(frame_sizer);
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(ControlsApp);
