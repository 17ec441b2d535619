// Frame times of a real video file through Debian's ffprobe.
#include "host/live/video_frames.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/temp_directory.hpp"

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


// What ffprobe would wait on (a FIFO without a writer) or read without end (a device) is refused at once,
// before ffprobe runs, and so is a directory or a missing file.
TEST(VideoFrames, AnythingButARegularFileIsRefusedAtOnce) {
    orv::testing::TempDirectory directory;
    const std::string fifo = (directory / "camera.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (directory / "missing.mp4").string();
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, fifo + ": is not a regular file (a FIFO, a device or a socket); give a video file"},
        {"/dev/zero", "/dev/zero: is not a regular file (a FIFO, a device or a socket); give a video file"},
        {directory.path().string(), directory.path().string() + ": is a directory, not a video file"},
        {missing, missing + ": cannot open the video: No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            video_frame_times(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(VideoFrames, FfprobeIsStoppedAtTheTimeLimit) {
    if (!have_ffprobe()) GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is not installed";
    const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/squat/squats.mp4";
    try {
        video_frame_times(path, std::chrono::milliseconds(1));
        FAIL() << "ffprobe answered within a millisecond";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": ffprobe did not list the video's frames within 1 ms and was stopped");
    }
}

}  // namespace
}  // namespace orv::host
