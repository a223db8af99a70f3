#pragma once

// File › History...: the record of every operation on a module made on this
// computer, newest first, with a filter by serial number or MAC address, the
// detail of a record (the fields its operation changed, from its snapshots,
// the receiver password never shown) and Export CSV...

#include "app/gui/gui_support.h"
#include "app/store/operation_record.h"

#include <wx/frame.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxDataViewEvent;
class wxDataViewListCtrl;
class wxStaticText;
class wxTextCtrl;

namespace ovrel::gui {

inline constexpr const char* history_export_default_name = "ovrel-history.csv";

// The toolkit's save dialog for Export CSV...; nothing when cancelled.
std::optional<std::string> ask_history_export(wxWindow* parent);

struct HistoryServices {
    std::filesystem::path store_folder;  // the program's own when empty
    // Where Export CSV... writes (UTF-8); nothing when the installer cancels.
    std::function<std::optional<std::string>(wxWindow*)> choose_export_path = ask_history_export;
    MessageFn message = message_box();
};

class RecordReader;

// A window of its own beside the main window, never modal: the main window
// goes on working while it is open. The store is read on a thread of the
// window's own, opened for reading only (no write lock, no long wait), and
// what it found is shown when it comes; the GUI thread never waits for it.
//
// GUI thread only. Its thread is joined when the window is destroyed.
class HistoryWindow : public wxFrame {
public:
    HistoryWindow(wxWindow* parent, HistoryServices services = {});
    ~HistoryWindow() override;

    // Reads the records again with the filter as it stands.
    void refresh();

    // --- for the tests ---
    wxTextCtrl* filter_field() const { return filter_; }
    wxDataViewListCtrl* table() const { return table_; }
    wxTextCtrl* detail_field() const { return detail_; }
    wxButton* export_button() const { return export_; }
    // True while a read asked for has not been shown yet.
    bool reading() const { return asked_ != shown_; }
    const std::vector<store::OperationRecord>& shown_records() const { return records_; }

private:
    void show_records(std::uint64_t number, std::vector<store::OperationRecord> found, const std::string& problem);
    void show_detail(std::int64_t record_id, const std::string& text);
    void OnSelected(wxDataViewEvent& event);
    void OnExport();

    HistoryServices services_;
    wxTextCtrl* filter_ = nullptr;
    wxDataViewListCtrl* table_ = nullptr;
    wxTextCtrl* detail_ = nullptr;
    wxStaticText* summary_ = nullptr;
    wxButton* export_ = nullptr;
    std::vector<store::OperationRecord> records_;
    std::uint64_t asked_ = 0;
    std::uint64_t shown_ = 0;
    std::optional<std::int64_t> detail_of_;
    // Last: made after everything it posts to, gone (joined) first.
    std::unique_ptr<RecordReader> reader_;
};

}  // namespace ovrel::gui
