#include "platform/process_spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ovrel::platform {

namespace {

// How often a running child is looked at: its end is noticed this late at most.
constexpr std::chrono::milliseconds look_interval{20};

// The file actions of the child: standard input from /dev/null, standard
// output onto standard error.
class ChildFiles {
public:
    ChildFiles() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO);
    }
    ~ChildFiles() { posix_spawn_file_actions_destroy(&actions_); }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// The child starts with no signal blocked and every signal at its default:
// the program's own signal watch blocks the end requests in its threads,
// which a child would otherwise inherit and so never be stoppable by Ctrl+C.
class ChildAttributes {
public:
    ChildAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~ChildAttributes() { posix_spawnattr_destroy(&attributes_); }
    ChildAttributes(const ChildAttributes&) = delete;
    ChildAttributes& operator=(const ChildAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// The system's text for an error number, from any thread.
std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? std::string() : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended in an unknown way";
}

}  // namespace

std::optional<std::string> run_program(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const ChildFiles files;
    const ChildAttributes attributes;
    pid_t child = 0;
    const int started = posix_spawnp(&child, program.c_str(), files.get(), attributes.get(), argv.data(), environ);
    if (started != 0) return "could not be started: " + error_text(started);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) return "could not be waited for: " + error_text(errno);
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return "did not end within " + std::to_string(limit.count() / 1000) + " s";
        }
        std::this_thread::sleep_for(look_interval);
    }
    std::string ended = how_it_ended(status);
    if (ended.empty()) return std::nullopt;
    return ended;
}

}  // namespace ovrel::platform
