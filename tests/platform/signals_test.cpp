#include "platform/signals.h"

#include "tests/support/call_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ovrel::platform {
namespace {

using namespace std::chrono_literals;

// The signal numbers a watch's handler heard, in order.
using Heard = test::CallLog<int>;

void (*disposition(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(EndRequestWatch, HandsEachEndSignalToItsHandlerAndKeepsTheProcess) {
    Heard heard;
    const std::vector<int> sent{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGINT};
    {
        EndRequestWatch watch([&](int signal) { heard.add(signal); });
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(kill(getpid(), sent[i]), 0);
            ASSERT_TRUE(heard.wait_for(i + 1, 5s)) << "signal " << sent[i] << " not handed on";
        }
    }
    EXPECT_EQ(heard.values(), sent);
}

TEST(EndRequestWatch, PutsBackWhatTheSignalsDidBefore) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_IGN);
    {
        EndRequestWatch watch([](int) {});
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EQ(disposition(signal), SIG_IGN) << "signal " << signal;
        std::signal(signal, SIG_DFL);
    }
}

TEST(EndRequestWatch, OneAtATime) {
    EndRequestWatch watch([](int) {});
    EXPECT_THROW(EndRequestWatch([](int) {}), std::logic_error);
}

// A signal that comes while the handler is busy with the one before is
// handed on after it, not lost.
TEST(EndRequestWatch, QueuesRequestsThatComeWhileTheHandlerIsBusy) {
    Heard heard;
    std::mutex gate;
    std::unique_lock hold(gate);
    EndRequestWatch watch([&](int signal) {
        std::lock_guard wait_for_gate(gate);
        heard.add(signal);
    });
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    std::this_thread::sleep_for(100ms);  // the handler now waits at the gate
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    std::this_thread::sleep_for(100ms);
    hold.unlock();
    ASSERT_TRUE(heard.wait_for(2, 5s));
    EXPECT_EQ(heard.values(), (std::vector<int>{SIGHUP, SIGTERM}));
}

// In a child allowed to dump core into a folder of its own: it must end by
// the signal itself, and leave no core behind.
TEST(EndAsSignalled, EndsByTheSignalWithoutACore) {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    if (limit.rlim_max == 0) GTEST_SKIP() << "no core files may be written here at all";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        test::TempDir folder("ovrel-signal");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
            if (chdir(folder.path().c_str()) != 0) _exit(100);
            std::signal(signal, [](int) {});  // caught as by a watch
            end_as_signalled(signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ": exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(WCOREDUMP(status)) << "signal " << signal;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "signal " << signal;
    }
}

}  // namespace
}  // namespace ovrel::platform
