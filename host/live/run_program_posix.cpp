#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/live/run_program.hpp"

extern char** environ;

namespace orv::host {

ProgramResult run_program(std::vector<std::string> arguments, const std::string& hint) {
    int out[2];
    int err[2];
    if (pipe(out) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    ProgramResult result;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
            result.errors.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(out[0]);
    close(err[0]);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(spawned) + " (" + hint + ")");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace orv::host
