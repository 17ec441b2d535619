// The presentation times of a video file's frames, so that a page can show each of them in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::host {

// How long ffprobe may take to list a video's frames: it reads the packets without decoding them, a few
// seconds even for hours of video.
inline constexpr std::chrono::milliseconds ffprobe_time_limit{60000};

// Milliseconds from the first frame, ascending, one per frame of the first video stream. Asks Debian's
// ffprobe (package ffmpeg), which is stopped after `limit`; throws std::runtime_error "<path>: <reason>"
// at once for anything but a readable regular file (a FIFO, a device, a directory), and when the file
// has no video frames, ffprobe cannot read it or takes too long.
std::vector<std::int64_t> video_frame_times(const std::string& path,
                                            std::chrono::milliseconds limit = ffprobe_time_limit);

}  // namespace orv::host
