#include "host/session/session_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "config/native_path.hpp"
#include "host/session/new_file.hpp"
#include "host/session/output_file.hpp"
#include "host/session/session.hpp"

namespace orv::host {
namespace {

constexpr std::uint64_t largest_sequence = std::numeric_limits<std::uint64_t>::max();
// Sequence numbers a continued file must have left: one per frame, so more than years of frames.
constexpr std::uint64_t sequences_for_a_run = std::uint64_t{1} << 32;

}  // namespace

// A recording never replaces anything: not the configuration, and not an existing file unless asked to
// continue it, which then goes on from its last frame as a later source does.
SessionWriter::SessionWriter(const std::string& path, const std::string& keep, bool append) : path_(path) {
    check_output(path, session_kind, {{keep, configuration_input}}, "record");
    std::error_code ec;
    const int created = create_new_file(path);
    if (created != 0 && created != EEXIST) {
        throw std::runtime_error(path + ": cannot write session file: " + std::strerror(created));
    } else if (created == 0) {
        // a new, empty recording
    } else if (!append) {
        throw std::runtime_error(path + ": exists already; record into a new file, or give --append to continue it");
    } else if (std::filesystem::file_size(format::path_from_utf8(path), ec) > 0 || ec) {
        try {
            SessionReader existing(path);
            SessionFrame frame;
            while (existing.next(frame)) {
                last_ = frame.packet;
                largest_sequence_ = std::max(largest_sequence_, frame.packet.sequence);
            }
            any_ = true;
        } catch (const SessionError& e) {
            throw std::runtime_error(std::string("cannot continue the recording: ") + e.what());
        }
        if (largest_sequence - largest_sequence_ < sequences_for_a_run) {
            throw std::runtime_error("cannot continue the recording: " + path + ": its sequence numbers reach " +
                                     std::to_string(largest_sequence_) +
                                     ", too near the largest there is for another run; record into a new file");
        }
    }
    errno = 0;
    file_.open(format::path_from_utf8(path), std::ios::binary | std::ios::app);
    if (!file_) throw std::runtime_error(path + ": cannot write session file: " + std::strerror(errno));
}

std::string SessionWriter::stop(const std::string& why) {
    file_.close();
    return path_ + ": recording stopped: " + why + "; the file holds every frame before it";
}

void SessionWriter::end(std::uint64_t source) noexcept {
    if (source_ == source) source_ = 0;
}

// Times: a later source's times move past the earlier one's, a second after its last frame; where that
// would pass the largest time stamp the recording ends (every line so far stays a valid session).
// Sequence numbers: the library reads only their order (a frame whose number is not larger than every one
// before is ignored), so the file numbers the frames itself, one more for each frame its source numbered
// higher than all before and the same number for one it did not. Whatever numbers a page sends, live and
// replay ignore the same frames, and a file runs out of numbers only after 2^64 frames.
std::string SessionWriter::write(std::uint64_t source, const orv_packet& packet, std::uint32_t fused) {
    if (!file_.is_open()) return {};
    if (source_ == 0) {
        source_ = source;
        source_any_ = false;
        time_shift_ = 0;
        // Times are 0 or more, so last - packet cannot overflow.
        if (any_ && __builtin_add_overflow(last_.timestamp_ms - packet.timestamp_ms, std::int64_t{1000}, &time_shift_)) {
            return stop("frame time " + std::to_string(packet.timestamp_ms) + " ms moved after the recording's last frame (" +
                        std::to_string(last_.timestamp_ms) + " ms) passes the largest time stamp");
        }
    }
    if (source_ != source) return {};
    orv_packet written = packet;
    if (__builtin_add_overflow(packet.timestamp_ms, time_shift_, &written.timestamp_ms)) {
        return stop("frame time " + std::to_string(packet.timestamp_ms) + " ms moved after the recording's last frame (" +
                    std::to_string(last_.timestamp_ms) + " ms) passes the largest time stamp");
    }
    const bool taken = !source_any_ || packet.sequence > source_sequence_;
    if (taken && largest_sequence_ == largest_sequence) return stop("its sequence numbers reached the largest there is");
    written.sequence = taken ? largest_sequence_ + 1 : largest_sequence_;
    file_ << format_frame(written, any_ ? last_.sequence : 0, fused) << '\n';
    file_.flush();
    if (taken) {
        source_sequence_ = packet.sequence;
        largest_sequence_ = written.sequence;
    }
    source_any_ = true;
    last_ = written;
    any_ = true;
    if (!file_) return stop(std::string("cannot write session file: ") + std::strerror(errno));
    return {};
}

}  // namespace orv::host
