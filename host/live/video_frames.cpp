#include "host/live/video_frames.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orv::tools {
namespace {

// Runs a program without a shell and returns what it wrote to standard output; standard error is
// kept for the failure message.
std::string run_program(std::vector<std::string> arguments, int& status, std::string& errors) {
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
    std::string output;
    if (spawned == 0) {
        // ffprobe's answer is small, so reading one pipe to its end before the other cannot block it.
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    close(err[0]);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(spawned) +
                                 " (install Debian's ffmpeg package)");
    }
    waitpid(pid, &status, 0);
    return output;
}

}  // namespace

std::vector<std::int64_t> video_frame_times(const std::string& path) {
    int status = 0;
    std::string errors;
    const std::string output = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=pts_time", "-of", "csv=p=0", "-i", path},
                                           status, errors);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
        throw std::runtime_error(path + ": cannot read the video" + (errors.empty() ? "" : ": " + errors));
    }
    // Packets come in decoding order; their presentation times, sorted, are the frames in display order.
    std::vector<double> seconds;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream field(line);
        double t = 0.0;
        if (field >> t && std::isfinite(t)) seconds.push_back(t);
    }
    if (seconds.empty()) throw std::runtime_error(path + ": no video frames");
    std::sort(seconds.begin(), seconds.end());
    std::vector<std::int64_t> times;
    for (const double t : seconds) times.push_back(std::llround((t - seconds.front()) * 1000.0));
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

}  // namespace orv::tools
