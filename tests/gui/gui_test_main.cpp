// GoogleTest inside a wxWidgets application: the toolkit is started once per
// process (CTest runs one test per process) on the display in $DISPLAY.

#include "tests/support/temp_dir.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion is a fault in the code under test (a bad sizer flag, a
// dialog ended twice): fail the test that caused it.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wxWidgets assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

// The toolkit reads the user's theme, fonts and settings from the home
// folder and the environment; a developer's own would change what the
// windows look like, and so what the tests read back. Each process gets an
// empty home of its own, English texts, and no theme or scale of the user's.
// Called first thing in main, before any thread starts: the environment is
// not to be changed once threads may read it.
void use_own_home(const ovrel::test::TempDir& home) {
    // NOLINTBEGIN(concurrency-mt-unsafe): before any thread starts, see above.
    setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "GTK_THEME",
                             "GTK2_RC_FILES", "GDK_SCALE", "GDK_DPI_SCALE", "LANGUAGE"}) {
        unsetenv(name);
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests for CTest needs no display.
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const ovrel::test::TempDir home("ovrel-gui-home");
    use_own_home(home);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start the toolkit; is DISPLAY set to a running X server?\n");
        return 1;
    }
    wxInitAllImageHandlers();
    wxSetAssertHandler(fail_on_assert);
    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
