/*
 * Shows stored records of operations in a table, with a detail text for the chosen row and an
 * export to CSV. The store is read off the GUI thread: a filter edit or a chosen row becomes a
 * request to RecordReader, whose thread hands the answer back through CallAfter. Answers can come
 * late, so a list carries its request's number and a detail its record's id, and the window drops
 * one that no longer matches asked_ or detail_of_. records_ holds what the table shows, row for
 * row, and both the detail and the export take from it.
 */
#include "app/gui/history_window.h"

#include "app/gui/accessible_names.h"
#include "app/form/snapshot_changes.h"
#include "app/store/local_store.h"
#include "app/store/operation_records.h"
#include "app/store/operation_records_csv.h"
#include "app/store/snapshots.h"
#include "common/trimmed.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace ovrel::gui {

namespace {

// The newest this many are shown; the CSV of ovrel-cli history has them all.
constexpr std::int64_t records_shown = 1000;

// In the order of the cells that show_records puts in each row; a column added or moved here needs
// the same change there.
const char* const columns[] = {"Started (UTC)", "Operation", "Outcome", "Serial", "MAC", "Firmware", "Operator"};

std::string firmware_text(const store::OperationRecord& record) {
    // 1.0 before and 1.1 after gives "1.0 -> 1.1"; an empty or equal later version gives just
    // "1.0".
    if (record.firmware_after.empty() || record.firmware_after == record.firmware_before) {
        return record.firmware_before;
    }
    return record.firmware_before + " -> " + record.firmware_after;
}

// The module's snapshots around the record's: an operation that writes
// (a save, a restore) is compared with the snapshot taken after it, any
// other with the one before it.
std::string changes_text(store::LocalStore& local, const store::OperationRecord& record) {
    if (!record.snapshot_id) return "No snapshot relates to this record.\n";
    const std::vector<store::StoredSnapshot> kept = store::list_snapshots(local, record.serial);
    // kept.size() stands for not found, since no index reaches it.
    std::size_t at = kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].id == *record.snapshot_id) at = i;
    }
    if (at == kept.size()) return "Its snapshot is no longer kept.\n";
    const bool writes = record.operation == store::Operation::save || record.operation == store::Operation::restore;
    // Newest first: the one after is the one before it in the list.
    if (writes && at == 0) return "No snapshot was taken after it.\n";
    if (!writes && at + 1 == kept.size()) return "No earlier snapshot to compare with.\n";
    // With kept ids 9, 7, 4 and a record pointing to 7, at is 1: a save or restore compares 7 with
    // 9, another operation 4 with 7. The two checks above keep at - 1 and at + 1 within the list.
    const store::StoredSnapshot& before = writes ? kept[at] : kept[at + 1];
    const store::StoredSnapshot& after = writes ? kept[at - 1] : kept[at];
    const std::vector<form::FieldChange> changes = form::changed_fields(before.snapshot, after.snapshot);
    std::string text = "Fields changed from the snapshot of " + before.taken_at + " (" + before.why + ") to that of " +
                       after.taken_at + " (" + after.why + "):\n";
    if (changes.empty()) text += "  none\n";
    for (const form::FieldChange& change : changes) {
        // For a secret field only the fact of the change is written, so neither its old nor its
        // new value reaches the window.
        text += "  " + change.label + ": " +
                (change.secret ? std::string("changed") : change.before + " -> " + change.after) + "\n";
    }
    return text;
}

std::string detail_text(const store::OperationRecord& record, const std::string& changes) {
    auto line = [](const std::string& name, const std::string& value) { return name + ": " + value + "\n"; };
    // The vendor id decides: when it is empty, the product id and serial are left out too.
    std::string adapter = record.adapter_vendor_id.empty()
                              ? std::string("not known")
                              : record.adapter_vendor_id + ":" + record.adapter_product_id +
                                    (record.adapter_serial.empty() ? "" : " serial " + record.adapter_serial);
    // What happened first, then the facts of the record.
    std::string text = line("Operation", std::string(store::operation_text(record.operation))) +
                       line("Outcome", std::string(store::outcome_text(record.outcome)));
    if (!record.message.empty()) text += "Message shown:\n  " + trimmed(record.message) + "\n";
    return text + changes + "\n" + line("Started", record.started_at) +
           line("Ended", record.ended_at.empty() ? std::string("never") : record.ended_at) +
           line("Duration", std::to_string(record.duration_ms) + " ms") + line("Operator", record.operator_name) +
           line("Computer", record.host) + line("Tool version", record.tool_version) + line("Port", record.port) +
           line("Adapter", adapter) + line("Serial number", record.serial) + line("MAC address", record.mac) +
           line("Firmware before", record.firmware_before) + line("Firmware after", record.firmware_after) +
           line("Settings digest before", record.settings_digest_before) +
           line("Settings digest after", record.settings_digest_after);
}

}  // namespace

// Reads the store on a thread of its own: the newest request of each kind
// is carried out, older ones that were overtaken are dropped.
class RecordReader {
public:
    using Listed = std::function<void(std::uint64_t, std::vector<store::OperationRecord>, std::string)>;
    using Detailed = std::function<void(std::int64_t, std::string)>;

    RecordReader(std::filesystem::path folder, Listed listed, Detailed detailed)
        : folder_(std::move(folder)),
          listed_(std::move(listed)),
          detailed_(std::move(detailed)),
          thread_([this] { run(); }) {}

    // The flag is set under the lock, so the thread cannot miss it between testing its condition
    // and going to sleep. A read in progress is finished first and holds up the join; a request
    // still waiting is dropped, as run tests stop_ before it takes one.
    ~RecordReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Replaces a list request the thread has not taken yet, so fast typing does not build up a
    // queue. The number comes back with the answer for show_records to compare.
    void list(std::uint64_t number, store::RecordFilter filter) {
        {
            std::lock_guard lock(mutex_);
            list_ = std::make_pair(number, std::move(filter));
        }
        wake_.notify_one();
    }

    // Has its own slot beside list_, so neither kind of request pushes the other out.
    void detail(store::OperationRecord record) {
        {
            std::lock_guard lock(mutex_);
            detail_ = std::move(record);
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::optional<std::pair<std::uint64_t, store::RecordFilter>> list;
            std::optional<store::OperationRecord> detail;
            {
                std::unique_lock lock(mutex_);
                // The condition is tested before sleeping as well, so a request made during the
                // last read is picked up at once although its notify found nobody waiting.
                wake_.wait(lock, [this] { return stop_ || list_ || detail_; });
                if (stop_) return;
                // The swaps take the requests and empty the slots. The lock ends with this block,
                // so a new request from the GUI thread need not wait while the store is read.
                list.swap(list_);
                detail.swap(detail_);
            }
            try {
                // A connection per request, for reading only: it never holds
                // up the program that writes, nor waits long for it.
                store::LocalStore local(folder_, store::LocalStore::Access::read_only);
                if (list) {
                    std::vector<store::OperationRecord> found = store::list_records(local, list->second);
                    listed_(list->first, std::move(found), local.take_message());
                }
                if (detail) detailed_(detail->id, detail_text(*detail, changes_text(local, *detail)));
            } catch (...) {
                // No memory, a message that cannot be posted: the window
                // shows what it had.
            }
        }
    }

    const std::filesystem::path folder_;
    const Listed listed_;
    const Detailed detailed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::optional<std::pair<std::uint64_t, store::RecordFilter>> list_;
    std::optional<store::OperationRecord> detail_;
    // Declared last, since members are initialised in this order: run must find the callbacks, the
    // mutex and the slots ready when it starts.
    std::thread thread_;
};

std::optional<std::string> ask_history_export(wxWindow* parent) {
    wxFileDialog dialog(parent, "Export the history as CSV", "", history_export_default_name,
                        "CSV files (*.csv)|*.csv|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // An empty result means the dialog was cancelled.
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return to_utf8(dialog.GetPath());
}

// Builds the controls, binds their events, then starts the reader and asks for the first list. The
// reader comes after the controls because its answers write to them, and before refresh, which
// needs it.
HistoryWindow::HistoryWindow(wxWindow* parent, HistoryServices services)
    : wxFrame(parent, wxID_ANY, "History", wxDefaultPosition, wxSize(900, 600)), services_(std::move(services)) {
    SetName("historyWindow");
    auto* panel = new wxPanel(this);
    auto* filter_label = new wxStaticText(panel, wxID_ANY, "Serial number or MAC address:");
    filter_ = new wxTextCtrl(panel, wxID_ANY);
    filter_->SetName("historyFilter");
    filter_->SetHint("all modules");
    filter_->SetToolTip("Only the records of the module with this serial number or MAC address");
    // A native tree view: a screen reader reads its rows and cells, which it
    // cannot in a list the toolkit draws itself.
    table_ = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxDV_SINGLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES);
    table_->SetName("historyTable");
    for (const char* heading : columns) {
        table_->AppendTextColumn(heading, wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT,
                                 wxDATAVIEW_COL_RESIZABLE);
    }
    summary_ = new wxStaticText(panel, wxID_ANY, "Reading...");
    summary_->SetName("historySummary");
    auto* detail_label = new wxStaticText(panel, wxID_ANY, "Detail of the record:");
    detail_ = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 200),
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    detail_->SetName("historyDetail");
    export_ = new wxButton(panel, wxID_ANY, "Export CSV...");
    export_->SetName("exportCsv");
    auto* close = new wxButton(panel, wxID_CLOSE, "Close");
    close->SetName("closeHistory");

    auto* filter_row = new wxBoxSizer(wxHORIZONTAL);
    filter_row->Add(filter_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    filter_row->Add(filter_, 1);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(summary_, 1, wxALIGN_CENTER_VERTICAL);
    buttons->Add(export_, 0, wxRIGHT, 5);
    buttons->Add(close, 0);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(filter_row, 0, wxEXPAND | wxALL, 8);
    box->Add(table_, 3, wxEXPAND | wxLEFT | wxRIGHT, 8);
    box->Add(detail_label, 0, wxLEFT | wxTOP, 8);
    box->Add(detail_, 2, wxEXPAND | wxALL, 8);
    box->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    panel->SetSizer(box);

    filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { refresh(); });
    table_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &HistoryWindow::OnSelected, this);
    export_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    name_by_labels({{filter_label, filter_}, {detail_label, detail_}});
    set_accessible_name(table_, "Records, newest first");

    const std::filesystem::path folder =
        services_.store_folder.empty() ? store::LocalStore::default_folder() : services_.store_folder;
    // Both callbacks run on the reader's thread and may not touch a control; CallAfter queues the
    // work for the GUI thread's event loop.
    reader_ = std::make_unique<RecordReader>(
        folder,
        [this](std::uint64_t number, std::vector<store::OperationRecord> found, std::string problem) {
            // mutable lets the queued function move its records on instead of copying them.
            CallAfter([this, number, found = std::move(found), problem = std::move(problem)]() mutable {
                show_records(number, std::move(found), problem);
            });
        },
        [this](std::int64_t id, std::string text) {
            CallAfter([this, id, text = std::move(text)] { show_detail(id, text); });
        });
    refresh();
}

// Defined here, where RecordReader is a complete type. Destroying reader_ joins its thread while
// the wxFrame base still exists, so a callback's CallAfter cannot reach a window that is gone.
HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::refresh() {
    store::RecordFilter filter;
    filter.serial_or_mac = trimmed(to_utf8(filter_->GetValue()));
    filter.limit = records_shown;
    // Raising asked_ makes this the newest request, so a list still on its way is out of date at
    // once.
    reader_->list(++asked_, std::move(filter));
}

void HistoryWindow::show_records(std::uint64_t number, std::vector<store::OperationRecord> found,
                                 const std::string& problem) {
    // An answer overtaken by a later filter is not shown.
    if (number != asked_) return;
    shown_ = number;
    // records_ and the table must change together, as OnSelected uses a row's number as its index
    // in records_.
    records_ = std::move(found);
    table_->DeleteAllItems();
    for (const store::OperationRecord& record : records_) {
        wxVector<wxVariant> cells;
        for (const std::string& cell : {record.started_at, std::string(store::operation_text(record.operation)),
                                        std::string(store::outcome_text(record.outcome)), record.serial, record.mac,
                                        firmware_text(record), record.operator_name}) {
            cells.push_back(wxVariant(from_utf8(cell)));
        }
        table_->AppendItem(cells);
    }
    std::string summary = std::to_string(records_.size()) + (records_.size() == 1 ? " record" : " records");
    // The store's message takes the place of the count, even when records were found.
    if (!problem.empty()) summary = trimmed(problem);
    summary_->SetLabel(from_utf8(summary));
    // The chosen row went with the old table: clearing detail_of_ makes show_detail drop a detail
    // still being read.
    detail_of_.reset();
    detail_->ChangeValue("");
}

void HistoryWindow::OnSelected(wxDataViewEvent&) {
    // Also sent when the rows are cleared: no row chosen, nothing to show.
    const int row = table_->GetSelectedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= records_.size()) return;
    detail_of_ = records_[static_cast<std::size_t>(row)].id;
    detail_->ChangeValue("Reading...");
    // The reader gets a copy of the record, so a refresh may replace records_ while the detail is
    // being read.
    reader_->detail(records_[static_cast<std::size_t>(row)]);
}

void HistoryWindow::show_detail(std::int64_t record_id, const std::string& text) {
    // The installer may have chosen another record meanwhile.
    if (detail_of_ != record_id) return;
    detail_->ChangeValue(from_utf8(text));
}

void HistoryWindow::OnExport() {
    // Without a function to choose a path the button does nothing.
    if (!services_.choose_export_path) return;
    const std::optional<std::string> path = services_.choose_export_path(this);
    if (!path) return;
    // The records shown: the filter's, as the table lists them.
    const std::string csv = store::records_csv(records_);
    // The path is UTF-8 in a plain string; going through u8string makes filesystem::path read it
    // as such, where a plain string would be taken in the code page on Windows. The binary mode
    // writes the line ends just as records_csv made them.
    std::ofstream out(std::filesystem::path(std::u8string(path->begin(), path->end())),
                      std::ios::binary | std::ios::trunc);
    out.write(csv.data(), static_cast<std::streamsize>(csv.size()));
    // close writes out what is still buffered, so the test after it catches a failed open, write
    // or flush alike.
    out.close();
    if (!out) {
        services_.message("Could not export the history.\nChoose another folder and try again.\n", caption_ksv,
                          wxOK | wxICON_INFORMATION, this);
        return;
    }
    summary_->SetLabel(from_utf8(std::to_string(records_.size()) + " records exported to " + *path));
}

}  // namespace ovrel::gui
