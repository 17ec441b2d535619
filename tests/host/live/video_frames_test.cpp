// Frame times of a real video file through Debian's ffprobe.
#include "host/live/video_frames.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace orv::host {
namespace {

bool have_ffprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

TEST(VideoFrames, ListsEveryFrameOfTheSquatVideoInOrder) {
    if (!have_ffprobe()) GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is not installed";
    const auto times = video_frame_times(std::string(ORV_SOURCE_DIR) + "/examples/squat/squats.mp4");
    ASSERT_EQ(times.size(), 65u);
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], static_cast<std::int64_t>(k) * 200);
}

TEST(VideoFrames, AFileWithoutVideoIsRefusedWithFfprobesReason) {
    if (!have_ffprobe()) GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is not installed";
    const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/squat/squat.json";
    try {
        video_frame_times(path);
        FAIL() << "expected a refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace orv::host
