#include "host/live/video_frames.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "host/live/run_program.hpp"

namespace orv::host {
namespace {

#ifdef _WIN32
constexpr const char* ffprobe_hint = "install FFmpeg and put its bin folder on PATH";
#else
constexpr const char* ffprobe_hint = "install Debian's ffmpeg package";
#endif

}  // namespace

std::vector<std::int64_t> video_frame_times(const std::string& path) {
    ProgramResult run = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=pts_time", "-of", "csv=p=0", "-i", path},
                                    ffprobe_hint);
    std::string& errors = run.errors;
    const std::string& output = run.output;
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
