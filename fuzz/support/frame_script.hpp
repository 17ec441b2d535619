// A small byte language that poses the scene builder's user, moves the clock and delivers frames, so that
// fuzzed inputs reach deep into recognition instead of being refused as noise. Raw frame records and raw
// packets can be mixed in for values the scene never produces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "orv.h"
#include "support/bytes.hpp"
#include "host/session/scene.hpp"

namespace orv::fuzz {

enum class ScriptOp : std::uint8_t {
    place = 0,           // landmark, int8 u, int8 v (eighths of a cell)
    visibility = 1,      // landmark, visibility in 255ths
    show_hand = 2,       // bit 0 side, then gesture
    hide_hand = 3,       // side
    observe_finger = 4,  // bit 0 side, then finger; value and confidence in 255ths
    observe_contact = 5, // side; ratio in 64ths, confidence in 255ths
    reset = 6,           // bit 0: pose, else observations
    tick = 7,            // advance by uint8 ms and deliver the scene's frame
    tick_at = 8,         // advance by uint8 ms, deliver with the clock off by an int16
    raw_point = 9,       // landmark, orv_body_landmark record kept until placed again
    raw_frame = 10,      // a whole Frame record (see write_frame)
    raw_packet = 11,     // a whole orv_packet
    control = 12,        // 0 restart, 1 recalibrate, 2 move the user, 3 aspect, 4 clock jump
    count = 13,
};

enum class ScriptControl : std::uint8_t { restart = 0, recalibrate = 1, move = 2, aspect = 3, clock = 4, count = 5 };

// Header flag: calibrate with still frames before the script runs.
inline constexpr std::uint8_t script_precalibrate = 1;

// Header bits 2 to 4 choose the configuration a frame target runs the script on, among `count`
// (sample_configurations(): 0 is the whole sample). Bit 1 is left to the targets.
inline std::size_t script_configuration(const std::uint8_t* data, std::size_t size, std::size_t count) {
    return size == 0 ? 0 : (static_cast<std::size_t>(data[0] >> 2) & 7u) % count;
}

// What a fuzz target does with the frames a script delivers.
class ScriptSink {
public:
    virtual ~ScriptSink() = default;
    virtual void tick(const scene::Scene& scene, std::int64_t now) = 0;
    // A frame of the header's precalibration. Every script's precalibration shows the same scenes, so a sink
    // may keep what it derives from the scene of each `index` (counted from 0) instead of building it again.
    virtual void precalibration_tick(std::size_t index, const scene::Scene& scene, std::int64_t now) {
        static_cast<void>(index);
        tick(scene, now);
    }
    virtual void raw_frame(const Frame& frame, std::int64_t now) = 0;
    virtual void raw_packet(const orv_packet& packet) = 0;
    virtual void restart() = 0;
    virtual void recalibrate() = 0;
};

// Frames a fuzz target runs per input after the precalibration. With ticks of up to 255 ms a script still
// spans eight seconds, longer than any attempt of the sample configuration; longer scripts only make each
// input slower.
inline constexpr std::size_t script_frame_limit = 32;

// Runs a whole script: one header byte, then operations until the bytes run out or `max_frames` frames
// were delivered.
void run_script(ByteReader& in, ScriptSink& sink, std::size_t max_frames = script_frame_limit);

// Frame records as raw bytes: header, 33 points (flags in one byte), finger and contact observations.
void write_frame(ByteWriter& out, const Frame& frame);
Frame read_frame(ByteReader& in);

// A hands frame as raw bytes: count, aspect, then both hand slots with label, score and world flag.
hands::Frame read_hands(ByteReader& in);
void write_hands(ByteWriter& out, const hands::Frame& hands);

// Builds scripts for the seed corpora.
class ScriptWriter {
public:
    explicit ScriptWriter(std::uint8_t flags) { out_.byte(flags); }

    ScriptWriter& place(std::int32_t landmark, float u, float v);
    ScriptWriter& visibility(std::int32_t landmark, float value);
    ScriptWriter& show_hand(HandSide side, Gesture gesture);
    ScriptWriter& hide_hand(HandSide side);
    ScriptWriter& observe(HandSide side, Finger finger, float value, float confidence);
    ScriptWriter& reset_pose();
    ScriptWriter& tick(std::uint8_t ms);
    ScriptWriter& ticks(int frames, std::uint8_t ms);
    ScriptWriter& tick_at(std::uint8_t ms, std::int16_t now_offset);
    ScriptWriter& raw_point(std::int32_t landmark, const orv_body_landmark& record);
    ScriptWriter& raw_frame(const Frame& frame, std::int16_t now_offset = 0);
    ScriptWriter& raw_packet(const orv_packet& packet);
    ScriptWriter& control(ScriptControl control, std::uint8_t argument = 0);

    const std::vector<std::uint8_t>& bytes() const { return out_.bytes(); }

private:
    ScriptWriter& op(ScriptOp op) {
        out_.byte(static_cast<std::uint8_t>(op));
        return *this;
    }
    ByteWriter out_;
};

}  // namespace orv::fuzz
