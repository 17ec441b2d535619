#include "host/live/video_frames.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "config/native_path.hpp"
#include "host/live/run_program.hpp"

namespace orv::host {
namespace {

#ifdef _WIN32
constexpr const char* ffprobe_hint = "install FFmpeg and put its bin folder on PATH";
#else
constexpr const char* ffprobe_hint = "install Debian's ffmpeg package";
#endif

// Only a regular file that can be read is worth asking ffprobe about: it would wait for a FIFO's writer
// or read a device without end, and the page could not seek in either.
void check_video_file(const std::string& path) {
    const std::filesystem::path file = format::path_from_utf8(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw std::runtime_error(path + ": cannot open the video: " + std::generic_category().message(ENOENT));
    }
    if (ec) throw std::runtime_error(path + ": cannot open the video: " + ec.message());
    if (std::filesystem::is_directory(status)) throw std::runtime_error(path + ": is a directory, not a video file");
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error(path + ": is not a regular file (a FIFO, a device or a socket); give a video file");
    }
    errno = 0;
    const std::ifstream readable(file, std::ios::binary);
    if (!readable) {
        throw std::runtime_error(path + ": cannot open the video: " +
                                 (errno != 0 ? std::strerror(errno) : "cannot be read"));
    }
}

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

std::vector<std::int64_t> video_frame_times(const std::string& path, std::chrono::milliseconds limit) {
    check_video_file(path);
    ProgramResult run = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=pts_time", "-of", "csv=p=0", "-i", path},
                                    ffprobe_hint, limit);
    std::string& errors = run.errors;
    const std::string& output = run.output;
    if (run.timed_out) {
        throw std::runtime_error(path + ": ffprobe did not list the video's frames within " + duration_text(limit) +
                                 " and was stopped");
    }
    if (!run.succeeded) {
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

}  // namespace orv::host
