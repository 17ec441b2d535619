// Recognition must not drift: many random valid configurations (mirrored, ordered, tolerance, finger and
// interaction inputs) and the examples are replayed over random scene sessions and the recorded example
// sessions, and every event, its time, every input's activity and a digest of each frame's per-constraint
// state are compared with event_streams.txt, recorded once from a known-good build.
//
// To record the file again after an intended change of behaviour:
//   ORV_GOLDEN_WRITE=1 build/tests/golden/orv_golden_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "config/motion_validation.hpp"
#include "engine/engine.hpp"
#include "host/driver/frames.hpp"
#include "input/landmark.hpp"
#include "orv.h"
#include "host/session/session.hpp"
#include "host/session/scene.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;

// SplitMix64: the same numbers on every platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }
    template <class T>
    T pick(std::initializer_list<T> list) {
        return *(list.begin() + below(static_cast<int>(list.size())));
    }

private:
    std::uint64_t state_;
};

// Landmarks the random inputs use: arms, hands, head, hips, legs (never the shoulders that carry the grid).
constexpr std::int32_t limb_landmarks[] = {0, 13, 14, 15, 16, 19, 20, 23, 24, 25, 26, 27, 28, 33};

std::int32_t random_landmark(Random& r) {
    return limb_landmarks[r.below(static_cast<int>(std::size(limb_landmarks)))];
}

Cell random_cell(Random& r) {
    return Cell{r.between(-2, 9), r.between(-3, 20), r.between(1, 3), r.between(1, 3)};
}

FingerConstraint random_finger(Random& r) {
    FingerConstraint f;
    f.hand = r.chance(50) ? HandSide::left : HandSide::right;
    f.finger = static_cast<Finger>(r.below(5));
    f.pose = r.chance(50) ? FingerPose::extended : FingerPose::closed;
    f.stable_ms = r.pick({0, 50, 100});
    f.grace_ms = r.pick({0, 150, 400});
    return f;
}

std::vector<FingerConstraint> maybe_fingers(Random& r, int percent) {
    std::vector<FingerConstraint> list;
    if (r.chance(percent)) list.push_back(random_finger(r));
    if (!list.empty() && r.chance(30)) {
        FingerConstraint second = random_finger(r);
        if (second.hand != list[0].hand || second.finger != list[0].finger) list.push_back(second);
    }
    return list;
}

SpatialConstraint make_constraint(std::string id, std::int32_t landmark, Cell cell, ConstraintType type,
                                  Priority priority = Priority::high) {
    SpatialConstraint k;
    k.id = std::move(id);
    k.landmark = landmark;
    k.cell = cell;
    k.type = type;
    k.priority = priority;
    return k;
}

// Each draw is a statement of its own: the order in which a call's arguments are evaluated differs between
// compilers, and the recorded streams depend on the order of the draws.
SpatialConstraint random_forbidden(Random& r, std::string id) {
    const Priority priority = r.chance(50) ? Priority::high : Priority::low;
    const Cell cell = random_cell(r);
    const std::int32_t landmark = random_landmark(r);
    return make_constraint(std::move(id), landmark, cell, ConstraintType::forbidden, priority);
}

InteractionSettings random_interaction(Random& r) {
    return InteractionSettings{r.chance(50) ? HandSide::left : HandSide::right,
                               static_cast<Gesture>(r.between(1, 5)), r.pick({0, 0, 150, 400})};
}

Step random_step(Random& r, const std::string& id, bool& trigger_left, int& serial) {
    Step step;
    step.id = id;
    step.mode = static_cast<StepMode>(r.below(3));
    step.hold_ms = r.pick({0, 0, 0, 100, 300});
    step.fingers = maybe_fingers(r, 15);
    const auto next_id = [&] { return "c" + std::to_string(serial++); };
    std::vector<std::int32_t> used;
    const auto fresh_landmark = [&] {
        for (;;) {
            const std::int32_t l = random_landmark(r);
            if (std::find(used.begin(), used.end(), l) == used.end()) {
                used.push_back(l);
                return l;
            }
        }
    };

    const int count = r.between(1, 3);
    for (int i = 0; i < count; ++i) {
        ConstraintType type = ConstraintType::required;
        if (trigger_left && r.chance(25)) {
            type = r.chance(50) ? ConstraintType::trigger : ConstraintType::interaction;
            trigger_left = false;
        }
        const Cell cell = random_cell(r);
        const std::int32_t landmark = fresh_landmark();
        SpatialConstraint k = make_constraint(next_id(), landmark, cell, type);
        if (type == ConstraintType::interaction) k.interaction = random_interaction(r);
        k.fingers = maybe_fingers(r, 15);
        step.constraints.push_back(k);
        if (r.chance(25)) {  // a tolerance around it
            SpatialConstraint t = make_constraint(next_id(), k.landmark, random_cell(r), type, Priority::low);
            t.interaction = k.interaction;
            t.tolerance_for = k.id;
            t.fingers = maybe_fingers(r, 10);
            step.constraints.push_back(t);
        }
    }
    if (step.mode == StepMode::ordered && r.chance(70)) {  // an explicit lane with order groups and alternatives
        const std::int32_t lane = fresh_landmark();
        const int groups = r.between(2, 3);
        for (int g = 1; g <= groups; ++g) {
            const int alternatives = r.chance(30) ? 2 : 1;
            for (int a = 0; a < alternatives; ++a) {
                SpatialConstraint k = make_constraint(next_id(), lane, random_cell(r), ConstraintType::required);
                k.order = g * 2;
                step.constraints.push_back(k);
            }
        }
    }
    if (r.chance(20)) step.constraints.push_back(random_forbidden(r, next_id()));
    return step;
}

Motion random_input(Random& r, const std::string& id) {
    Motion m;
    m.id = id;
    m.mirror = r.chance(50);
    m.space = r.chance(50) ? CoordinateSpace::body : CoordinateSpace::calibrated;
    m.cooldown_ms = r.pick({0, 0, 300, 1000});
    m.max_duration_ms = r.pick({0, 0, 1500, 4000});
    m.fingers = maybe_fingers(r, 15);
    int serial = 0;
    if (r.chance(30)) m.constraints.push_back(random_forbidden(r, "m" + std::to_string(serial++)));
    if (r.chance(20)) {
        m.constraints.push_back(make_constraint("m" + std::to_string(serial++), 0, Cell{1, -4, 7, 8},
                                                ConstraintType::required));
    }
    bool trigger_left = true;
    const int steps = r.between(1, 4);
    for (int s = 0; s < steps; ++s) m.steps.push_back(random_step(r, "s" + std::to_string(s), trigger_left, serial));
    return m;
}

Configuration random_configuration(Random& r, int inputs) {
    Configuration config;
    config.hands = true;
    for (int i = 0; i < inputs; ++i) {
        for (;;) {
            Configuration one;
            one.inputs.push_back(random_input(r, "input" + std::to_string(i)));
            try {
                validate(one);
            } catch (const std::exception&) {
                continue;
            }
            config.inputs.push_back(std::move(one.inputs.front()));
            break;
        }
    }
    validate(config);
    return config;
}

// A session performing the configuration's inputs (as seen or mirrored) among wandering, glitches,
// gaps, gestures and grid movement.
class Performer {
public:
    Performer(const Configuration& config, std::uint64_t seed) : config_(config), r_(seed) {}

    std::vector<orv_packet> session(int phases) {
        scene_.calibrate([&](const scene::Scene& s) { packets_.push_back(s.packet()); });
        for (int p = 0; p < phases; ++p) phase();
        return packets_;
    }

private:
    void frame(std::int64_t ms = 33) {
        scene_.advance(ms);
        packets_.push_back(scene_.packet());
    }

    void place(std::int32_t landmark, Vec2 at) {
        if (landmark == head_landmark) {
            scene_.place(0, at);
            scene_.place(7, Vec2{at.x + 0.4f, at.y});
            scene_.place(8, Vec2{at.x - 0.4f, at.y});
        } else if (landmark >= 0 && landmark < static_cast<std::int32_t>(body_point_count)) {
            scene_.place(landmark, at);
        }
    }

    Vec2 position(std::int32_t landmark) const {
        return scene_.position(landmark == head_landmark ? 0 : landmark);
    }

    // Moves the landmark to a point of the cell in a few frames.
    void reach(std::int32_t landmark, const Cell& cell, bool mirrored) {
        Vec2 target{static_cast<float>(cell.x) + r_.unit() * static_cast<float>(cell.width),
                    static_cast<float>(cell.y) + r_.unit() * static_cast<float>(cell.height)};
        if (mirrored) {
            landmark = mirrored_landmark(landmark);
            target.x = 9.0f - target.x;
        }
        const Vec2 from = position(landmark);
        const int frames = r_.between(1, 3);
        for (int f = 1; f <= frames; ++f) {
            const float a = static_cast<float>(f) / static_cast<float>(frames);
            place(landmark, Vec2{from.x + a * (target.x - from.x), from.y + a * (target.y - from.y)});
            if (f < frames) frame();
        }
    }

    void show_gesture(HandSide hand, Gesture gesture, bool mirrored) {
        if (mirrored) hand = hand == HandSide::left ? HandSide::right : HandSide::left;
        scene_.show_hand(hand, gesture);
    }

    void perform(const Motion& m) {
        const bool mirrored = m.mirror && r_.chance(50);
        for (const FingerConstraint& f : m.fingers) {
            if (r_.chance(80)) show_gesture(f.hand, f.pose == FingerPose::extended ? Gesture::open_palm : Gesture::fist, mirrored);
        }
        for (const Step& step : m.steps) {
            for (const SpatialConstraint& k : step.constraints) {
                if (k.type == ConstraintType::forbidden || (k.priority == Priority::low && r_.chance(60))) continue;
                if (r_.chance(8)) continue;  // skipped: the attempt should fail
                if (k.interaction && r_.chance(75)) show_gesture(k.interaction->hand, k.interaction->gesture, mirrored);
                for (const FingerConstraint& f : k.fingers) {
                    if (r_.chance(70)) {
                        show_gesture(f.hand, f.pose == FingerPose::extended ? Gesture::open_palm : Gesture::fist,
                                     mirrored);
                    }
                }
                reach(k.landmark, k.cell, mirrored);
                if (step.mode != StepMode::simultaneous) frame();
            }
            const int hold = r_.between(1, 6);
            for (int f = 0; f < hold; ++f) frame();
            if (const int extra = r_.pick({0, 0, 0, 200, 450}); extra > 0) scene_.hold(extra, 1, [&](const scene::Scene& s) {
                    packets_.push_back(s.packet());
                });
            frame();
        }
    }

    void wander() {
        const int frames = r_.between(2, 10);
        for (int f = 0; f < frames; ++f) {
            const std::int32_t l = random_landmark(r_);
            const Vec2 at = position(l);
            place(l, Vec2{at.x + (r_.unit() - 0.5f) * 4.0f, at.y + (r_.unit() - 0.5f) * 4.0f});
            if (r_.chance(20)) {
                const auto gesture = static_cast<Gesture>(r_.below(6));
                scene_.show_hand(r_.chance(50) ? HandSide::left : HandSide::right, gesture);
            }
            frame(r_.pick({33, 33, 33, 16, 50}));
        }
    }

    void glitch() {
        switch (r_.below(6)) {
            case 0:
                scene_.hide(random_landmark(r_) % 33);
                frame();
                break;
            case 1:
                frame(r_.pick({200, 300, 700}));  // a gap breaks continuity
                break;
            case 2:
                scene_.hide_hands();
                frame();
                break;
            case 3: {
                const float width = scene_.setup().shoulder_width * (0.9f + 0.2f * r_.unit());
                scene_.stand_at(Vec2{scene_.setup().shoulder_mid.x + (r_.unit() - 0.5f) * 0.1f,
                                     scene_.setup().shoulder_mid.y + (r_.unit() - 0.5f) * 0.05f},
                                width);
                frame();
                break;
            }
            case 4:
                scene_.reset_pose();
                frame();
                break;
            default:
                scene_.hide(11);  // tracking lost for a frame
                frame();
                scene_.place(11, scene::default_position(11));
                frame();
                break;
        }
    }

    void phase() {
        const int what = r_.below(10);
        if (what < 6 && !config_.inputs.empty()) {
            perform(config_.inputs[static_cast<std::size_t>(r_.below(static_cast<int>(config_.inputs.size())))]);
        } else if (what < 8) {
            wander();
        } else {
            glitch();
        }
    }

    const Configuration& config_;
    Random r_;
    scene::Scene scene_;
    std::vector<orv_packet> packets_;
};

// FNV-1a over the per-frame state, so a drift anywhere in a stream changes its digest.
class Digest {
public:
    template <class T>
    void add(const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001B3ull;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Runs one session through the C interface and a shadow engine fed the same frames; writes every frame
// with events or a change of activity, and the digest of every frame's candidate state.
std::string stream(const Configuration& config, const std::vector<orv_packet>& packets) {
    std::ostringstream out;
    const std::string text = serialize_configuration(config);
    std::unique_ptr<orv_tracker, void (*)(orv_tracker*)> tracker(orv_create(text.c_str()), orv_destroy);
    EXPECT_NE(tracker, nullptr) << orv_last_error();
    if (!tracker) return {};
    Engine engine(config);
    const std::size_t inputs = config.inputs.size();
    std::vector<bool> active(inputs, false);
    Digest digest;
    for (std::size_t n = 0; n < packets.size(); ++n) {
        const orv_packet& packet = packets[n];
        const int count = orv_update(tracker.get(), &packet);
        const std::span<const Event> events = engine.update(host::frames_of(packet).body, packet.timestamp_ms);
        EXPECT_EQ(count, static_cast<int>(events.size())) << "frame " << n;
        bool changed = !events.empty();
        std::vector<bool> now(inputs);
        for (std::size_t i = 0; i < inputs; ++i) {
            now[i] = orv_active(tracker.get(), static_cast<unsigned>(i)) == 1;
            EXPECT_EQ(now[i], engine.active(i)) << "frame " << n;
            changed = changed || now[i] != active[i];
        }
        active = now;
        if (changed) {
            out << n << " t=" << packet.timestamp_ms << " events";
            for (std::size_t e = 0; e < events.size(); ++e) {
                const char* id = orv_event_id(tracker.get(), static_cast<unsigned>(e));
                EXPECT_EQ(std::string(id == nullptr ? "" : id), config.inputs[events[e].input_index].id);
                out << ' ' << events[e].input_index << '@' << events[e].timestamp_ms;
            }
            out << " active";
            for (std::size_t i = 0; i < inputs; ++i) out << (now[i] ? '1' : '0');
            out << '\n';
        }
        digest.add(count);
        for (const CandidatePair& pair : engine.candidates) {
            for (const GenericCandidate& c : pair) {
                digest.add(c.step);
                digest.add(c.engaged);
                digest.add(c.active);
                for (const ConstraintStatus s : c.status) digest.add(s);
                for (const std::int32_t h : c.hold_progress) digest.add(h);
            }
        }
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.value()));
    out << "frames " << packets.size() << " digest " << hex << '\n';
    return out.str();
}

// The examples the streams were recorded over. A fixed list: an example added later must not shift which
// session a random configuration is paired with.
constexpr const char* golden_example_configurations[] = {
    "fist/fist.json", "hands_up/hands_up.json", "lane/uppercut.json",
    "squat/squat.json", "swipe/swipe.json", "wave/wave.json"};
constexpr const char* golden_example_sessions[] = {
    "fist/grab.jsonl", "fist/open_hand.jsonl", "hands_up/hands_up.jsonl", "hands_up/too_short.jsonl",
    "lane/reversed.jsonl", "lane/uppercut.jsonl", "squat/crouch.jsonl", "squat/nod.jsonl",
    "squat/squats.jsonl", "swipe/backhand.jsonl", "swipe/left_hand.jsonl", "swipe/right_hand.jsonl",
    "wave/raise.jsonl", "wave/wave.jsonl"};

// The recorded example sessions, each after a still lead-in of its first frame, numbered afresh.
std::vector<std::vector<orv_packet>> example_sessions(std::vector<std::string>& names) {
    std::vector<std::vector<orv_packet>> sessions;
    for (const char* name : golden_example_sessions) {
        const fs::path file = fs::path(ORV_SOURCE_DIR "/examples") / name;
        const host::Session session = host::load_session(file.string());
        std::vector<orv_packet> packets;
        const std::int64_t lead_in = 1500;
        for (std::int64_t t = 0; t < lead_in; t += 33) {
            orv_packet p = session.frames.front().packet;
            p.timestamp_ms = t;
            packets.push_back(p);
        }
        const std::int64_t first = session.frames.front().packet.timestamp_ms;
        for (const host::SessionFrame& f : session.frames) {
            orv_packet p = f.packet;
            p.timestamp_ms = p.timestamp_ms - first + lead_in;
            packets.push_back(p);
        }
        for (std::size_t i = 0; i < packets.size(); ++i) packets[i].sequence = i + 1;
        sessions.push_back(std::move(packets));
        names.emplace_back(name);
    }
    return sessions;
}

std::string all_streams() {
    std::ostringstream out;
    std::vector<std::string> session_names;
    const std::vector<std::vector<orv_packet>> examples = example_sessions(session_names);

    // Every example configuration over every recorded session.
    for (const char* name : golden_example_configurations) {
        const Configuration config = load_configuration(fs::path(ORV_SOURCE_DIR "/examples") / name);
        for (std::size_t s = 0; s < examples.size(); ++s) {
            out << "case " << name << " over "
                << session_names[s] << '\n'
                << stream(config, examples[s]);
        }
    }

    // Random configurations over sessions that perform them, and over the recorded sessions.
    for (int n = 0; n < 48; ++n) {
        Random r(0x0123456789ull + static_cast<std::uint64_t>(n));
        const Configuration config = random_configuration(r, n % 4 == 0 ? 16 : r.between(1, 6));
        Performer performer(config, r.next());
        out << "case random " << n << " (" << config.inputs.size() << " inputs) performed\n"
            << stream(config, performer.session(n % 4 == 0 ? 160 : 60));
        const std::size_t s = static_cast<std::size_t>(n) % examples.size();
        out << "case random " << n << " over " << session_names[s] << '\n' << stream(config, examples[s]);
    }
    return out.str();
}

const char* const golden_path = ORV_SOURCE_DIR "/tests/golden/event_streams.txt";

TEST(EventStreams, MatchTheRecordedStreams) {
    const std::string streams = all_streams();
    if (std::getenv("ORV_GOLDEN_WRITE") != nullptr) {
        std::ofstream(golden_path, std::ios::binary) << streams;
        GTEST_SKIP() << "recorded " << golden_path;
    }
    std::ifstream in(golden_path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << golden_path;
    std::stringstream expected;
    expected << in.rdbuf();
    // Line by line, so a failure names the first case that drifted.
    std::istringstream want(expected.str());
    std::istringstream got(streams);
    std::string w;
    std::string g;
    std::string current_case;
    std::size_t line = 0;
    while (true) {
        const bool more_w = static_cast<bool>(std::getline(want, w));
        const bool more_g = static_cast<bool>(std::getline(got, g));
        ++line;
        if (!more_w && !more_g) break;
        if (more_w && w.rfind("case ", 0) == 0) current_case = w;
        ASSERT_EQ(more_w ? w : "<end>", more_g ? g : "<end>") << "line " << line << " in " << current_case;
    }
}

// The recording is not trivial: inputs fire, stay active and fire on both sides.
TEST(EventStreams, RecordedStreamsHoldEvents) {
    std::ifstream in(golden_path, std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    std::size_t with_events = 0;
    std::size_t cases = 0;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) ++cases;
        if (line.find(" events ") != std::string::npos && line.find("@") != std::string::npos) ++with_events;
    }
    EXPECT_GT(cases, 100u);
    EXPECT_GT(with_events, 200u);
}

}  // namespace
}  // namespace orv
