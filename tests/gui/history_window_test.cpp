// File › History...'s window: the records newest first, the filter, the
// detail with the fields an operation changed (never the receiver
// password), Export CSV..., and reading that never waits for a writer.
#include "app/gui/history_window.h"
#include "app/gui/update_frame.h"
#include "app/store/operation_records.h"
#include "app/store/operation_records_csv.h"
#include "app/store/snapshots.h"
#include "app/store/statement.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/screen_capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace ovrel::gui::test {
namespace {

using namespace std::chrono_literals;

const std::string network = "false,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,\n";
const std::string edited_network = "false,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.9,,\n";
const std::string monitoring = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,first-secret,\n";
const std::string edited_monitoring = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,second-secret,\n";

// Two modules' operations: QV24000123 read, saved (its DNS and receiver
// password changed) and read again; QV24000999 a read-out that failed.
class HistoryWindowTest : public ::testing::Test {
protected:
    ovrel::test::TempDir dir{"history"};
    MessageRecorder messages;
    std::string export_path;
    // Stays null until a test calls open(), which TearDown allows for.
    HistoryWindow* window = nullptr;

    void SetUp() override {
        // This connection is a local of the set-up and is gone before a window opens; the window
        // is given only the folder and reads the store for itself.
        store::LocalStore local(dir.path());
        // 09:00 UTC on 2026-12-19. The minutes given to keep, 0 to 2, match the times of the
        // records written below, so snapshots and records fall in the same order.
        const auto start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 19} + 9h;
        auto keep = [&](SnapshotReason why, const std::string& net, const std::string& mon, int minute) {
            // The second snapshot repeats the settings of the first under another reason and must
            // still be added as one of its own.
            Snapshot s{why, "QV24000123", "00:1A:2B:3C:4D:5E", "QV-2.4.1", net, mon};
            EXPECT_EQ(store::add_snapshot(local, s, start + std::chrono::minutes(minute), "1.4.0"),
                      store::AddOutcome::added);
            // Finds the snapshot just added by taking the newest of this serial, which is right
            // only while the minutes rise from call to call.
            return store::newest_snapshot(local, "QV24000123")->id;
        };
        auto record = [&](store::Operation operation, store::Outcome outcome, const char* serial, const char* at,
                          std::optional<std::int64_t> snapshot, const char* message) {
            store::OperationRecord r;
            r.started_at = at;
            r.ended_at = at;
            r.operation = operation;
            r.serial = serial;
            // One side is made a std::string because comparing two char pointers would compare
            // addresses, not text.
            r.mac = serial == std::string("QV24000123") ? "00:1A:2B:3C:4D:5E" : "00:1A:2B:3C:4D:99";
            r.firmware_before = r.firmware_after = "QV-2.4.1";
            r.operator_name = "installer@example.com";
            r.host = "bench-pc";
            r.tool_version = "1.4.0";
            r.port = "/dev/ttyUSB0";
            r.adapter_vendor_id = "0403";
            r.adapter_product_id = "6001";
            r.adapter_serial = "A10K3XYZ";
            r.duration_ms = 4210;
            r.snapshot_id = snapshot;
            // A record is written in two steps. The first gives the id that end_record needs to
            // find it again; the outcome and the message are known only at the end.
            r.id = store::begin_record(local, r);
            r.outcome = outcome;
            r.message = message;
            EXPECT_TRUE(store::end_record(local, r));
        };
        const auto read = keep(SnapshotReason::read_out, network, monitoring, 0);
        record(store::Operation::read_out, store::Outcome::done, "QV24000123", "2026-12-19T09:00:00Z", read, "");
        // Taken before the save, so it holds the old DNS and password. The values that were saved
        // first appear in the read-out a minute later, and the save's detail can name the change
        // only with the help of that one.
        const auto before_save = keep(SnapshotReason::before_save, network, monitoring, 1);
        record(store::Operation::save, store::Outcome::done, "QV24000123", "2026-12-19T09:01:00Z", before_save,
               "Update complete\n");
        const auto again = keep(SnapshotReason::read_out, edited_network, edited_monitoring, 2);
        record(store::Operation::read_out, store::Outcome::done, "QV24000123", "2026-12-19T09:02:00Z", again, "");
        // The failed read-out belongs to another module and has no snapshot, which gives the
        // filter a second serial and MAC and the detail a record with nothing to compare.
        record(store::Operation::read_out, store::Outcome::stopped_answering, "QV24000999", "2026-12-19T09:03:00Z",
               std::nullopt, "Failed to get Firmware version.\n");
        export_path = (dir.path() / "exported.csv").string();
    }

    void TearDown() override {
        // Destroy only marks the window for deletion; the pumping afterwards lets that happen
        // while the folder and the recorder still exist.
        if (window) window->Destroy();
        pump();
    }

    HistoryWindow* open() {
        HistoryServices services;
        services.store_folder = dir.path();
        services.message = messages.fn();
        // Reads the member when the button is pressed, not when the window opens, so a test can
        // send a later export elsewhere by changing export_path.
        services.choose_export_path = [this](wxWindow*) { return std::optional<std::string>(export_path); };
        window = new HistoryWindow(nullptr, services);
        window->Show();
        return window;
    }

    bool shows(std::size_t rows) {
        // The row count alone is not enough: the list is read while events run, so the wait also
        // asks that no reading is under way.
        return pump_until(
            [&] { return !window->reading() && window->table()->GetItemCount() == static_cast<int>(rows); }, 5s);
    }

    std::string cell(int row, int column) const { return to_utf8(window->table()->GetTextValue(row, column)); }

    // As a click does: the row chosen, and the control telling of it.
    std::string detail_of(int row) {
        wxDataViewListCtrl* table = window->table();
        // SelectRow sends no event when called from code, so the one a click would cause is made
        // by hand below.
        table->SelectRow(static_cast<unsigned>(row));
        wxDataViewEvent chosen(wxEVT_DATAVIEW_SELECTION_CHANGED, table, table->RowToItem(row));
        table->ProcessWindowEvent(chosen);
        // The detail arrives later, with "Reading..." in its place until then. For a second record
        // this relies on the handler replacing the old text before ProcessWindowEvent returns;
        // otherwise the previous detail would be taken for the new one.
        EXPECT_TRUE(pump_until([&] {
            const std::string text = to_utf8(window->detail_field()->GetValue());
            return !text.empty() && text != "Reading...";
        }));
        return to_utf8(window->detail_field()->GetValue());
    }
};

TEST_F(HistoryWindowTest, ListsNewestFirstAndFiltersBySerialOrMac) {
    open();
    ASSERT_TRUE(shows(4));
    // Rows run from 09:03 down to 09:00, so the save of 09:01 is row 2 and the first read-out is
    // row 3. The columns used here are 0 for the time, 1 the operation, 2 the outcome, 3 the
    // serial and 6 the operator.
    EXPECT_EQ(cell(0, 0), "2026-12-19T09:03:00Z");
    EXPECT_EQ(cell(0, 2), "module stopped answering");
    EXPECT_EQ(cell(0, 3), "QV24000999");
    EXPECT_EQ(cell(2, 1), "save");
    EXPECT_EQ(cell(3, 6), "installer@example.com");
    EXPECT_EQ(to_utf8(window->table()->GetName()), "historyTable");
    EXPECT_EQ(to_utf8(window->filter_field()->GetName()), "historyFilter");

    // Each filter from here on leaves a different number of rows than the one before (4, 3, 1, 0,
    // 4), so a table that was not refreshed cannot pass.
    window->filter_field()->SetValue("QV24000123");
    ASSERT_TRUE(shows(3));
    window->filter_field()->SetValue("00:1A:2B:3C:4D:99");
    ASSERT_TRUE(shows(1));
    EXPECT_EQ(cell(0, 3), "QV24000999");
    window->filter_field()->SetValue("QV1");
    ASSERT_TRUE(shows(0));
    window->filter_field()->SetValue("");
    ASSERT_TRUE(shows(4));
}

TEST_F(HistoryWindowTest, TheDetailNamesTheChangedFieldsAndNeverThePassword) {
    open();
    ASSERT_TRUE(shows(4));
    const std::string save = detail_of(2);
    EXPECT_NE(save.find("Operation: save\n"), std::string::npos) << save;
    EXPECT_NE(save.find("Primary DNS: 10.0.0.2 -> 10.0.0.9\n"), std::string::npos) << save;
    EXPECT_NE(save.find("Password: changed\n"), std::string::npos) << save;
    EXPECT_NE(save.find("Update complete"), std::string::npos) << save;
    // The same change seen from the other side: this record's own snapshot holds the new values,
    // and the old ones come from an earlier snapshot.
    const std::string read_again = detail_of(1);
    EXPECT_NE(read_again.find("Primary DNS: 10.0.0.2 -> 10.0.0.9\n"), std::string::npos) << read_again;
    const std::string failed = detail_of(0);
    EXPECT_NE(failed.find("Failed to get Firmware version."), std::string::npos) << failed;
    EXPECT_NE(failed.find("No snapshot relates to this record."), std::string::npos) << failed;
    for (const std::string& text : {save, read_again, failed}) {
        // The detail may say that the password changed, but neither the old nor the new value may
        // appear.
        EXPECT_EQ(text.find("secret"), std::string::npos) << "the receiver password is shown";
    }
}

TEST_F(HistoryWindowTest, ExportWritesTheRecordsShownAsCsv) {
    open();
    // Filtered first, so that an export of the whole store, four records instead of three, would
    // be noticed.
    window->filter_field()->SetValue("QV24000123");
    ASSERT_TRUE(shows(3));
    wxCommandEvent press(wxEVT_BUTTON, window->export_button()->GetId());
    press.SetEventObject(window->export_button());
    window->export_button()->ProcessWindowEvent(press);
    // Read without pumping, so the export has to be finished by the time the button's handler
    // returns.
    const std::string csv = ovrel::test::read_file(export_path);
    EXPECT_EQ(csv, store::records_csv(window->shown_records()));
    // Rows end with CR LF; the save's message keeps its own LF inside quotes.
    std::size_t rows = 0;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(rows, 4u) << "the header and three records";
    // The commas on both sides show that the quoted message, line feed included, is a single field
    // in the middle of its row.
    EXPECT_NE(csv.find(",\"Update complete\n\","), std::string::npos);
    EXPECT_EQ(csv.find("secret"), std::string::npos);

    // A folder that cannot take the file: the installer is told.
    export_path = (dir.path() / "missing" / "exported.csv").string();
    // The same event is sent again; the path now leads into a folder that does not exist. The
    // count of one below also shows that the first export, which worked, gave no message.
    window->export_button()->ProcessWindowEvent(press);
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("Could not export the history."), std::string::npos);

    // The picture for the README, when asked for.
    if (const char* picture = std::getenv("OVREL_HISTORY_SCREENSHOT")) {
        window->filter_field()->SetValue("");
        ASSERT_TRUE(shows(4));
        detail_of(2);
        // Gives the window time to paint the chosen row and its detail before the pixels are read.
        pump(300ms);
        const wxImage pixels = screen_pixels(window);
        ASSERT_TRUE(pixels.IsOk());
        EXPECT_TRUE(pixels.SaveFile(picture, wxBITMAP_TYPE_PNG));
    }
}

TEST_F(HistoryWindowTest, ReadingNeverWaitsForAWriter) {
    store::LocalStore writer(dir.path());
    // BEGIN IMMEDIATE takes SQLite's write lock at once and keeps it until the COMMIT below, so
    // the window opens while another connection is in the middle of a write.
    ASSERT_EQ(store::execute(writer.handle(), "BEGIN IMMEDIATE;"), SQLITE_OK);
    store::OperationRecord more;
    more.started_at = "2026-12-19T10:00:00Z";
    more.serial = "QV24000555";
    // Written inside the open transaction, so other connections cannot see the record yet: the
    // window must show 4 rows, not 5.
    ASSERT_GT(store::begin_record(writer, more), 0);  // not committed
    const auto started = std::chrono::steady_clock::now();
    open();
    ASSERT_TRUE(shows(4)) << "the committed records, while the other program writes";
    // Timed from before the window is built, so a wait for the lock during opening would count as
    // well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_EQ(store::execute(writer.handle(), "COMMIT;"), SQLITE_OK);
    // The window is asked to read again after the commit; the fifth row is the record begun above,
    // which was never ended.
    window->refresh();
    ASSERT_TRUE(shows(5));
}

}  // namespace
}  // namespace ovrel::gui::test
