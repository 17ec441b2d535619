// A session file written frame by frame while frames arrive, from one source at a time (a page of
// `orv live`): a later source continues the file one second after the last frame, and an existing file is
// continued the same way or refused, so that whatever was written stays one valid session that replays
// as it was recorded.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "orv.h"

namespace orv::host {

class SessionWriter {
public:
    // Opens path for writing. Throws std::runtime_error when it is the file `keep` (the configuration),
    // cannot be written, exists and append is not set, or is continued but is not a session or has too few
    // sequence numbers left for another run.
    SessionWriter(const std::string& path, const std::string& keep, bool append);

    // Writes one frame of `source` (any number but 0) when it is the source being written, which is the
    // first to write after the previous one ended. Returns the message to log when the recording stopped
    // with this frame (its time moved past the largest time stamp, or the file cannot be written); empty
    // otherwise.
    // fused: the frame's FusedPoint bits, written with it.
    std::string write(std::uint64_t source, const orv_packet& packet, std::uint32_t fused = 0);
    // The source is gone; the next source to write continues the file.
    void end(std::uint64_t source) noexcept;
    bool writing() const noexcept { return file_.is_open(); }

private:
    std::string stop(const std::string& why);

    std::string path_;
    std::ofstream file_;
    std::uint64_t source_ = 0;             // the source being written; 0 for none
    bool any_ = false;                     // the file holds a frame
    orv_packet last_{};                    // the last frame written, as written
    std::uint64_t largest_sequence_ = 0;   // the largest sequence number in the file
    std::int64_t time_shift_ = 0;          // added to the source's times
    bool source_any_ = false;              // the source has written a frame
    std::uint64_t source_sequence_ = 0;    // the largest sequence number the source sent
};

}  // namespace orv::host
