#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/live/run_program.hpp"

extern char** environ;

namespace orv::host {
namespace {

// Both ends of a pipe, closed on every way out; neither is inherited by programs started meanwhile.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        read = ends[0];
        write = ends[1];
        ::fcntl(read, F_SETFD, FD_CLOEXEC);
        ::fcntl(write, F_SETFD, FD_CLOEXEC);
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Takes what is there from one pipe into `text` (beyond `keep` bytes it is read and dropped); closes the
// pipe at its end.
void drain(Pipe& pipe, std::string& text, std::size_t keep) {
    char buffer[16384];
    const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, std::min(static_cast<std::size_t>(n), keep - std::min(keep, text.size())));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        pipe.close_read();
    }
}

}  // namespace

ProgramResult run_program(std::vector<std::string> arguments, const std::string& hint, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out.close_write();
    err.close_write();
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(spawned) + " (" + hint + ")");
    }

    ProgramResult result;
    while (out.read >= 0 || err.read >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd ends[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};  // a negative descriptor is skipped
        const int ready = ::poll(ends, 2, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            result.timed_out = true;  // cannot wait on it any more: it is stopped like a late one
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        if (ends[0].revents != 0) drain(out, result.output, std::string::npos);
        if (ends[1].revents != 0) drain(err, result.errors, max_program_errors);
    }
    out.close_read();
    err.close_read();
    // Outputs closed need not mean the program ended: it gets what is left of its time.
    int status = 0;
    bool ended = false;
    while (!result.timed_out) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            ended = waited == pid;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
        } else {
            ::usleep(5000);
        }
    }
    if (result.timed_out) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.succeeded = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace orv::host
