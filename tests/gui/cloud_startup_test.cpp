/*
 * Runs the program's sign-in loop, firmware lookup and token refresh against a cloud on this
 * machine and checks what the installer would be told. A test takes its services from
 * cloud_startup_services, queues one action on the modal driver for each login dialog it expects,
 * and only then enters the sign-in loop, which blocks while its dialogs are up. Message boxes go
 * to a recorder, so nothing waits for a click. The login flag is a global of the program, so it is
 * reset around each test.
 */
#include "app/gui/cloud_startup.h"
#include "app/gui/login_dialog.h"
#include "cloud/transport.h"
#include "module_link/cfg.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/local_cloud_fixture.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Messages are compared with their style as well as their text and caption, so an expected message
// has to carry this exact value.
constexpr long info = wxOK | wxICON_INFORMATION;

// The real start-up steps against the local cloud on 127.0.0.1, trusting its
// throwaway CA. Nothing here reaches beyond 127.0.0.1.
class CloudStartupTest : public ovrel::test::LocalCloudTest {
protected:
    // Both are static so that the static suite set-up and the captureless lambdas given to the
    // driver can use them.
    static inline const std::string email = "ann.lee@example.com";
    // The comma, the blank and the two-byte UTF-8 letter (C3 A4) must pass through the text field
    // and the request unchanged, or the sign-in is refused.
    static inline const std::string password = "tr1cky, p\xC3\xA4ss";

    static void SetUpTestSuite() {
        start_cloud(account(email, password, "Ann", "Lee"), std::chrono::seconds(5));
        cloud().set_firmware("QV-2.5.0", crypto::Bytes(1000, 0x5A));
    }

    void SetUp() override {
        // Clearing the flag both before and after a test keeps a sign-in made by one from counting
        // as done in the next.
        cfg::LOGGED_IN = false;
        LocalCloudTest::SetUp();
    }

    void TearDown() override {
        cfg::LOGGED_IN = false;
        LocalCloudTest::TearDown();
    }

    static CloudEndpoints local() {
        // Starts from the program's own settings and replaces just the two base addresses, so
        // whatever else the settings hold is tested as built.
        CloudEndpoints endpoints = CloudEndpoints::from_build_settings();
        endpoints.auth_base_url = cloud().base_url();
        endpoints.device_base_url = cloud().base_url();
        return endpoints;
    }

    // A port on 127.0.0.1 where nothing listens.
    static CloudEndpoints unreachable() {
        CloudEndpoints endpoints = local();
        endpoints.auth_base_url = "https://127.0.0.1:1";
        endpoints.device_base_url = "https://127.0.0.1:1";
        return endpoints;
    }

    static std::size_t requests_to(const std::string& path) {
        std::size_t n = 0;
        // Adds a bool for each request, 1 where the path matches. The count runs over what the
        // cloud has recorded so far, so a test that needs to start from zero clears the requests
        // first.
        for (const auto& request : cloud().requests()) n += request.path == path;
        return n;
    }

    // The function made by fn() points back at this recorder. As a fixture member it outlives the
    // services, which are locals of the test body.
    MessageRecorder recorder;
    ModalDriver<LoginDialog> driver;
};

void sign_in_with(LoginDialog& dialog, const std::string& mail, const std::string& secret) {
    dialog.email->SetValue(from_utf8(mail));
    dialog.password->SetValue(from_utf8(secret));
    // The click runs the button's handler before it returns, so both fields have to be filled in
    // first.
    click(dialog.login);
}

TEST_F(CloudStartupTest, SignInLoopUntilTheAccountAnswersThenTheNameAndTheLatestFirmware) {
    StartupServices startup = cloud_startup_services(local());
    // Two actions for two rounds: the first is refused and gives the one message expected below,
    // the second gets in. A third dialog would find no action queued and fail the test.
    driver.then([](LoginDialog& d) { sign_in_with(d, email, "wrong password"); }).then([](LoginDialog& d) {
        sign_in_with(d, email, password);
    });

    ::testing::internal::CaptureStdout();
    // Output is captured from before the sign-in until after the firmware lookup, so the searches
    // for both passwords below cover all that either step prints.
    startup.sign_in_loop(nullptr, recorder.fn());
    const auto firmware = startup.fetch_latest_firmware(nullptr, recorder.fn());
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(cfg::LOGGED_IN);
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_THAT(recorder.messages(),
                ElementsAre(Message{"Please check account details and connection\n", "Failed login", info}));
    EXPECT_EQ(startup.user_name(), std::make_pair(std::string("Ann"), std::string("Lee")));
    ASSERT_TRUE(firmware.has_value());
    EXPECT_EQ(firmware->version_name, "QV-2.5.0");
    EXPECT_EQ(firmware->download_url, cloud().firmware_download_url());
    EXPECT_EQ(firmware->release.released_date, "2026-11-30");
    EXPECT_EQ(firmware->release.release_note, "Local cloud release");
    EXPECT_GT(firmware->release.size_bytes.value_or(0), 0u);
    EXPECT_THAT(output, ::testing::HasSubstr("Firmware OK"));
    EXPECT_EQ(output.find(password), std::string::npos);
    EXPECT_EQ(output.find("wrong password"), std::string::npos);
}

// The release facts are only shown: facts of another type are left out and
// the version and address are still taken.
TEST_F(CloudStartupTest, ReleaseFactsOfAnotherTypeAreLeftOut) {
    StartupServices startup = cloud_startup_services(local());
    driver.then([](LoginDialog& d) { sign_in_with(d, email, password); });
    startup.sign_in_loop(nullptr, recorder.fn());
    // The expected {} means empty texts and no size. A size that is negative, a string or a
    // fraction is dropped, not converted: 1.5 does not become 1.
    const struct {
        const char* facts;
        FirmwareRelease expected;
    } cases[] = {
        {R"("released_date":"2026-01-02","size":1000,"release_note":"Fixes")", {"2026-01-02", 1000, "Fixes"}},
        {R"("released_date":20260102,"size":-5,"release_note":null)", {}},
        {R"("size":"1000","release_note":["a"])", {}},
        {R"("size":1.5)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts);
        // The facts are a fragment of JSON set inside the payload after the address. For the last
        // case the body ends in "download_url":"<address>","size":1.5}}, where the two braces
        // close the payload and the whole answer.
        const std::string body = std::string(R"({"payload":{"version_name":"QV-2.6.0","download_url":")") +
                                 cloud().firmware_download_url() + "\"," + c.facts + "}}";
        cloud().queue_answer("GET", "/firmware/qv-module/latest", {200, body});
        const auto firmware = startup.fetch_latest_firmware(nullptr, recorder.fn());
        ASSERT_TRUE(firmware.has_value());
        EXPECT_EQ(firmware->version_name, "QV-2.6.0");
        EXPECT_EQ(firmware->release.released_date, c.expected.released_date);
        EXPECT_EQ(firmware->release.size_bytes, c.expected.size_bytes);
        EXPECT_EQ(firmware->release.release_note, c.expected.release_note);
    }
    // Covers the sign-in and the four lookups together: facts that were left out are not reported
    // to the installer.
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

TEST_F(CloudStartupTest, FirmwareRefusedByTheCloudGivesNothingAndNoMessage) {
    StartupServices startup = cloud_startup_services(local());
    // An answer with an error status is a refusal, not a lost network: it is noted on standard
    // output only, whereas an unreachable cloud brings up a message box.
    cloud().queue_answer("GET", "/firmware/qv-module/latest", {503, R"({"detail":"busy"})"});
    ::testing::internal::CaptureStdout();
    const auto firmware = startup.fetch_latest_firmware(nullptr, recorder.fn());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(firmware.has_value());
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_THAT(output, ::testing::HasSubstr("Cant get firmware"));
}

TEST_F(CloudStartupTest, NoNetworkForTheSignInOrTheFirmware) {
    StartupServices startup = cloud_startup_services(unreachable());
    std::string email_kept;
    // The first dialog fails for want of a network. The second is there to be looked at: the email
    // is carried over, the password is not.
    driver.then([](LoginDialog& d) { sign_in_with(d, email, password); }).then([&email_kept](LoginDialog& d) {
        email_kept = to_utf8(d.email->GetValue());
        EXPECT_TRUE(d.password->IsEmpty());
        // Give up on the loop for the test: a sign-in that "worked".
        cfg::LOGGED_IN = true;
        d.EndModal(wxID_OK);
    });
    startup.sign_in_loop(nullptr, recorder.fn());
    EXPECT_FALSE(startup.fetch_latest_firmware(nullptr, recorder.fn()).has_value());
    EXPECT_EQ(email_kept, email);  // the fresh dialog after the failure

    // Same text, different captions: the first message comes from the sign-in, the second from the
    // firmware lookup.
    EXPECT_THAT(recorder.messages(),
                ElementsAre(Message{"Please check network connection\n", "Failed login", info},
                            Message{"Please check network connection\n", "Network connection lost", info}));
}

TEST_F(CloudStartupTest, TokenIsRefreshedAtOnceInTheBackground) {
    StartupServices startup = cloud_startup_services(local());
    driver.then([](LoginDialog& d) { sign_in_with(d, email, password); });
    startup.sign_in_loop(nullptr, recorder.fn());
    ASSERT_TRUE(cfg::LOGGED_IN);

    // Atomic because the refresh reports from a thread of its own while the test thread reads the
    // count.
    std::atomic<int> messages{0};
    startup.start_refresh([&messages](const std::string&, const std::string&) { ++messages; });
    EXPECT_TRUE(pump_until([] { return requests_to("/user/token/refresh/") == 1; }, 10s));
    // The request is counted when it reaches the cloud, before its outcome is known here; the
    // extra time lets a wrong message still turn up.
    pump(100ms);
    EXPECT_EQ(messages.load(), 0);
}

TEST_F(CloudStartupTest, RefreshWithoutNetworkSaysSoThroughTheWindowsMessage) {
    StartupServices startup = cloud_startup_services(unreachable());
    auto said = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    // The thread owns what it reports into: it runs until the services go
    // at the end of the test.
    startup.start_refresh([said](const std::string& text, const std::string& caption) {
        if (said) {
            // A promise takes one value, and a second set_value throws. The first report is kept
            // and later ones are dropped, since an exception leaving the thread would end the
            // process.
            try {
                said->set_value({text, caption});
            } catch (const std::future_error&) {
            }
        }
    });
    auto future = said->get_future();
    // Asserted because get() would block for good without a value. No events are pumped during
    // this wait, so the report has to come straight from the refresh thread.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(),
              std::make_pair(std::string("Please check network connection\n"), std::string("Network connection lost")));
}

// Closing the window stops the token upkeep: its 600-s wait ends at once, and
// a refresh that the cloud holds is abandoned (no "network lost" box for it).
TEST_F(CloudStartupTest, StoppingTheRefreshEndsItsWaitAndAbandonsARefreshInFlight) {
    struct Case {
        const char* name;
        std::chrono::milliseconds answer_delay;  // the cloud holds the refresh this long
        std::chrono::milliseconds stop_within;
    };
    // Both limits lie far below what is being cut short: 500 ms against the 600-s wait, and 2500
    // ms against an answer held for 30 s, which leaves room for a check made about once a second.
    const Case cases[] = {
        {"waiting for the next refresh", 0ms, 500ms},
        // Transfers are checked for abandoning about once a second.
        {"refresh in flight", 30s, 2500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below expect exactly one refresh per case; without this the second case would
        // start with the first one's request.
        cloud().clear_requests();
        cfg::LOGGED_IN = false;
        StartupServices startup = cloud_startup_services(local());
        driver.then([](LoginDialog& d) { sign_in_with(d, email, password); });
        startup.sign_in_loop(nullptr, recorder.fn());
        ASSERT_TRUE(cfg::LOGGED_IN);
        // Queued after the sign-in and before the refresh starts, so the held answer is there when
        // the refresh asks.
        if (c.answer_delay.count() > 0) {
            tools::CannedAnswer held;
            held.delay = c.answer_delay;
            cloud().queue_answer("POST", "/user/token/refresh/", held);
        }

        // Shared with the callback, so the counter lives as long as the services may still call
        // it.
        auto messages = std::make_shared<std::atomic<int>>(0);
        startup.start_refresh([messages](const std::string&, const std::string&) { ++*messages; });
        // The cloud has the request now. With the 30-s delay its answer is still outstanding, so
        // the stop below meets a refresh in flight.
        ASSERT_TRUE(pump_until([] { return requests_to("/user/token/refresh/") == 1; }, 10s));
        if (c.answer_delay.count() == 0) pump(200ms);  // the refresh has ended; the wait begins

        const auto stopping = std::chrono::steady_clock::now();
        startup.stop_refresh();
        const auto took = std::chrono::steady_clock::now() - stopping;
        EXPECT_LT(took, c.stop_within);
        EXPECT_EQ(messages->load(), 0);
        // Still one: ending the wait must not set off another refresh.
        EXPECT_EQ(requests_to("/user/token/refresh/"), 1u);
        startup.stop_refresh();  // again: nothing left to stop
    }
}

}  // namespace
}  // namespace ovrel::gui::test
