/*
 * Turns a byte script into frames for a sink, and writes such scripts back as bytes. run_script
 * reads one header byte, may deliver a calibration run, then decodes operations that either change
 * a local scene or hand a frame or control event to the sink. The byte order is the whole
 * contract: read_frame and write_frame, read_hands and write_hands, and the ScriptWriter methods
 * and the switch in run_script must change together, or later bytes are read as something else.
 */
#include "support/frame_script.hpp"

#include <algorithm>
#include <cmath>


namespace orv::fuzz {
namespace {

constexpr std::size_t precalibration_frames = 10;
constexpr std::int64_t precalibration_step_ms = 112;

// The remainder makes any byte a valid landmark index, so no input has to be rejected here.
constexpr std::int32_t landmark_of(std::uint8_t b) { return static_cast<std::int32_t>(b % body_point_count); }
HandSide side_of(std::uint8_t b) { return (b & 1) != 0 ? HandSide::right : HandSide::left; }
float unit(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }
// Clamps before scaling so the result fits a byte. 0.5 becomes 127.5, is stored as 128 and reads
// back through unit as about 0.502, so values survive only to the nearest 255th.
std::uint8_t from_unit(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
float eighths(std::int8_t v) { return static_cast<float>(v) / 8.0f; }
// Covers -16 to 15.875 in steps of an eighth and clamps beyond that. 1.3 scales to 10.4, is stored
// as 10 and reads back as 1.25.
std::int8_t to_eighths(float v) { return static_cast<std::int8_t>(std::lround(std::clamp(v * 8.0f, -128.0f, 127.0f))); }

void run_control(ByteReader& in, scene::Scene& scene, ScriptSink& sink) {
    switch (static_cast<ScriptControl>(in.byte() % static_cast<std::uint8_t>(ScriptControl::count))) {
        case ScriptControl::restart: sink.restart(); break;
        case ScriptControl::recalibrate: sink.recalibrate(); break;
        case ScriptControl::move: {
            // Offsets run from -0.5 to just under 0.5. A width byte of 0 still gives 0.05, and 255
            // gives about 0.55, so the width stays positive.
            const auto dx = static_cast<float>(in.take<std::int8_t>()) / 256.0f;
            const auto dy = static_cast<float>(in.take<std::int8_t>()) / 256.0f;
            const float width = 0.05f + static_cast<float>(in.byte()) / 512.0f;
            scene.stand_at({0.5f * scene.aspect() + dx, 0.3f + dy}, width);
            break;
        }
        // Takes the float's raw bits, so the scene can be given a negative, infinite or NaN
        // aspect.
        case ScriptControl::aspect: scene.set_aspect(in.real()); break;
        // The signed offset lets the scene's clock jump backwards as well as forwards, by up to
        // about 32 seconds, which the unsigned tick steps cannot do.
        case ScriptControl::clock: scene.set_time(scene.now() + in.take<std::int16_t>()); break;
        case ScriptControl::count: break;
    }
}

}  // namespace

void run_script(ByteReader& in, ScriptSink& sink, std::size_t max_frames) {
    scene::Scene scene;
    // Empty input reads as a zero header: no calibration frames and no operations. Only the
    // calibration bit is tested here; the other bits are left to callers.
    const std::uint8_t flags = in.byte();
    if ((flags & script_precalibrate) != 0) {
        // The fewest frames the engine calibrates on: ten still frames spanning a second.
        for (std::size_t i = 0; i < precalibration_frames; ++i) {
            // Advancing only between frames leaves nine gaps, 9 * 112 = 1008 ms. A step of 111
            // would give 999 and miss the full second.
            if (i > 0) scene.advance(precalibration_step_ms);
            sink.precalibration_tick(i, scene, scene.now());
        }
    }

    std::size_t frames = 0;
    // Ends because every pass consumes at least the operation byte. Calibration frames are not
    // counted against max_frames, and operations that deliver no frame are limited only by the
    // input's length. An operation cut off by the end still runs, with zeros for its missing
    // operands.
    while (!in.empty() && frames < max_frames) {
        switch (static_cast<ScriptOp>(in.byte() % static_cast<std::uint8_t>(ScriptOp::count))) {
            case ScriptOp::place: {
                const std::int32_t landmark = landmark_of(in.byte());
                // Operands are read into locals first because C++ leaves the evaluation order of
                // call arguments open; two reads inside one call could swap u and v between
                // compilers.
                const float u = eighths(in.take<std::int8_t>());
                const float v = eighths(in.take<std::int8_t>());
                scene.place(landmark, u, v);
                break;
            }
            case ScriptOp::visibility: {
                const std::int32_t landmark = landmark_of(in.byte());
                scene.set_visibility(landmark, unit(in.byte()));
                break;
            }
            case ScriptOp::show_hand: {
                const std::uint8_t b = in.byte();
                // Bit 0 is the side and the bits above it the gesture: 7 means right with gesture
                // 3. The remainder keeps the cast within 0 to 5.
                scene.show_hand(side_of(b), static_cast<Gesture>((b >> 1) % 6));
                break;
            }
            case ScriptOp::hide_hand: scene.hide_hand(side_of(in.byte())); break;
            case ScriptOp::observe_finger: {
                const std::uint8_t b = in.byte();
                const float value = unit(in.byte());
                scene.observe(side_of(b), static_cast<Finger>((b >> 1) % finger_count), value, unit(in.byte()));
                break;
            }
            case ScriptOp::observe_contact: {
                const HandSide side = side_of(in.byte());
                const float ratio = static_cast<float>(in.byte()) / 64.0f;
                scene.observe_contact(side, ratio, unit(in.byte()));
                break;
            }
            case ScriptOp::reset:
                if ((in.byte() & 1) != 0) {
                    scene.reset_pose();
                } else {
                    scene.clear_observations();
                }
                break;
            case ScriptOp::tick:
                scene.advance(in.byte());
                sink.tick(scene, scene.now());
                ++frames;
                break;
            case ScriptOp::tick_at: {
                scene.advance(in.byte());
                // Only the time passed to the sink is shifted; the scene's own clock keeps the
                // plain advance, so the offset does not carry into later ticks.
                sink.tick(scene, scene.now() + in.take<std::int16_t>());
                ++frames;
                break;
            }
            case ScriptOp::raw_point: {
                const std::int32_t landmark = landmark_of(in.byte());
                scene.set_raw(landmark, in.take<orv_body_landmark>());
                break;
            }
            case ScriptOp::raw_frame: {
                // The record is read before its time offset, matching ScriptWriter::raw_frame. The
                // scene is neither used nor changed, so later ticks continue from its previous
                // state.
                const Frame frame = read_frame(in);
                sink.raw_frame(frame, frame.timestamp_ms + in.take<std::int16_t>());
                ++frames;
                break;
            }
            case ScriptOp::raw_packet:
                sink.raw_packet(in.take<orv_packet>());
                ++frames;
                break;
            case ScriptOp::control: run_control(in, scene, sink); break;
            case ScriptOp::count: break;
        }
    }
}

// Writes field by field, so struct padding never enters the format. Coordinates are written even
// when their flag is clear, which keeps the record's length independent of the flags.
void write_frame(ByteWriter& out, const Frame& frame) {
    out.put(frame.timestamp_ms).put(frame.sequence).real(frame.aspect);
    for (const FramePoint& p : frame.points) {
        out.real(p.x).real(p.y).real(p.visibility).real(p.z);
        out.byte(static_cast<std::uint8_t>((p.has_z ? 1 : 0) | (p.has_world ? 2 : 0)));
        out.real(p.world_x).real(p.world_y).real(p.world_z);
    }
    for (const auto& side : frame.fingers) {
        for (const FingerObservation& f : side) out.real(f.value).real(f.confidence);
    }
    for (const HandContact& c : frame.contacts) out.real(c.ratio).real(c.confidence);
}

Frame read_frame(ByteReader& in) {
    Frame frame;
    frame.timestamp_ms = in.take<std::int64_t>();
    frame.sequence = in.take<std::uint64_t>();
    frame.aspect = in.real();
    for (FramePoint& p : frame.points) {
        p.x = in.real();
        p.y = in.real();
        p.visibility = in.real();
        p.z = in.real();
        const std::uint8_t flags = in.byte();
        // Flags are decoded by testing bits rather than copying bytes into the bools, since a bool
        // holding anything but 0 or 1 is undefined behaviour.
        p.has_z = (flags & 1) != 0;
        p.has_world = (flags & 2) != 0;
        p.world_x = in.real();
        p.world_y = in.real();
        p.world_z = in.real();
    }
    for (auto& side : frame.fingers) {
        for (FingerObservation& f : side) {
            f.value = in.real();
            f.confidence = in.real();
        }
    }
    for (HandContact& c : frame.contacts) {
        c.ratio = in.real();
        c.confidence = in.real();
    }
    return frame;
}

hands::Frame read_hands(ByteReader& in) {
    hands::Frame hands;
    // Limits the count to 0, 1 or 2. Both the reader and the writer still go through every slot,
    // whatever the count, so the layout stays fixed. Timestamp and sequence are not part of the
    // record and keep their defaults.
    hands.count = in.byte() % 3;
    hands.aspect = in.real();
    for (hands::Hand& hand : hands.hands) {
        for (hands::Point3& p : hand.image) p = in.take<hands::Point3>();
        hand.label = in.take<std::uint32_t>();
        hand.score = in.real();
        for (hands::Point3& p : hand.world) p = in.take<hands::Point3>();
        hand.has_world = (in.byte() & 1) != 0;
    }
    return hands;
}

void write_hands(ByteWriter& out, const hands::Frame& hands) {
    out.byte(static_cast<std::uint8_t>(hands.count)).real(hands.aspect);
    for (const hands::Hand& hand : hands.hands) {
        for (const hands::Point3& p : hand.image) out.put(p);
        out.put(hand.label).real(hand.score);
        for (const hands::Point3& p : hand.world) out.put(p);
        out.byte(hand.has_world ? 1 : 0);
    }
}

ScriptWriter& ScriptWriter::place(std::int32_t landmark, float u, float v) {
    op(ScriptOp::place);
    out_.byte(static_cast<std::uint8_t>(landmark)).put(to_eighths(u)).put(to_eighths(v));
    return *this;
}

ScriptWriter& ScriptWriter::visibility(std::int32_t landmark, float value) {
    op(ScriptOp::visibility);
    out_.byte(static_cast<std::uint8_t>(landmark)).byte(from_unit(value));
    return *this;
}

ScriptWriter& ScriptWriter::show_hand(HandSide side, Gesture gesture) {
    op(ScriptOp::show_hand);
    out_.byte(static_cast<std::uint8_t>((side == HandSide::right ? 1 : 0) | (static_cast<int>(gesture) << 1)));
    return *this;
}

ScriptWriter& ScriptWriter::hide_hand(HandSide side) {
    op(ScriptOp::hide_hand);
    out_.byte(side == HandSide::right ? 1 : 0);
    return *this;
}

ScriptWriter& ScriptWriter::observe(HandSide side, Finger finger, float value, float confidence) {
    op(ScriptOp::observe_finger);
    out_.byte(static_cast<std::uint8_t>((side == HandSide::right ? 1 : 0) | (static_cast<int>(finger) << 1)));
    out_.byte(from_unit(value)).byte(from_unit(confidence));
    return *this;
}

ScriptWriter& ScriptWriter::reset_pose() {
    op(ScriptOp::reset);
    // The reader tests bit 0: an even byte here would clear the observations instead of resetting
    // the pose.
    out_.byte(1);
    return *this;
}

ScriptWriter& ScriptWriter::tick(std::uint8_t ms) {
    op(ScriptOp::tick);
    out_.byte(ms);
    return *this;
}

// A zero or negative count writes nothing. Ticks beyond the max_frames given to run_script are
// written but never played.
ScriptWriter& ScriptWriter::ticks(int frames, std::uint8_t ms) {
    for (int i = 0; i < frames; ++i) tick(ms);
    return *this;
}

ScriptWriter& ScriptWriter::tick_at(std::uint8_t ms, std::int16_t now_offset) {
    op(ScriptOp::tick_at);
    out_.byte(ms).put(now_offset);
    return *this;
}

ScriptWriter& ScriptWriter::raw_point(std::int32_t landmark, const orv_body_landmark& record) {
    op(ScriptOp::raw_point);
    out_.byte(static_cast<std::uint8_t>(landmark)).put(record);
    return *this;
}

ScriptWriter& ScriptWriter::raw_frame(const Frame& frame, std::int16_t now_offset) {
    op(ScriptOp::raw_frame);
    write_frame(out_, frame);
    out_.put(now_offset);
    return *this;
}

ScriptWriter& ScriptWriter::raw_packet(const orv_packet& packet) {
    op(ScriptOp::raw_packet);
    out_.put(packet);
    return *this;
}

// The argument's meaning depends on the control: sideways shift in 256ths for move, hundredths for
// aspect (150 gives 1.5), milliseconds forward for clock. Restart and recalibrate ignore it and
// write no operand, because the reader would take an extra byte as the next operation.
ScriptWriter& ScriptWriter::control(ScriptControl control, std::uint8_t argument) {
    op(ScriptOp::control);
    out_.byte(static_cast<std::uint8_t>(control));
    // The fixed bytes mean no vertical shift and a width of 0.05 + 128/512 = 0.3. Arguments of 128
    // and above read back as negative shifts.
    if (control == ScriptControl::move) out_.byte(argument).byte(0).byte(128);
    if (control == ScriptControl::aspect) out_.real(static_cast<float>(argument) / 100.0f);
    if (control == ScriptControl::clock) out_.put(static_cast<std::int16_t>(argument));
    return *this;
}

}  // namespace orv::fuzz
