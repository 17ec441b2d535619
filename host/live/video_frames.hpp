// The presentation times of a video file's frames, so that a page can show each of them in turn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::host {

// Milliseconds from the first frame, ascending, one per frame of the first video stream. Asks Debian's
// ffprobe (package ffmpeg); throws std::runtime_error "<path>: <reason>" when the file has no video
// frames or ffprobe cannot read it.
std::vector<std::int64_t> video_frame_times(const std::string& path);

}  // namespace orv::host
