// Per-frame costs of recognition on a realistic configuration, through the engine and through the C
// interface, plus the configuration document and the hand observations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "engine/engine.hpp"
#include "hands/fingers.hpp"
#include "orv.h"
#include "support/sample_configuration.hpp"
#include "host/session/scene.hpp"

namespace {

using namespace orv;

// Shared by the loop below, and also the length of one replay cycle, because the replaying
// benchmarks drop the lead-in before they loop.
constexpr int motion_frames = 300;  // ten seconds at 30 frames per second

// A user performing: arms sweeping in circles, hips bobbing, hands cycling through gestures. The first
// frames are a still calibration lead-in.
struct Recording {
    // The three vectors run in parallel: index i holds the same scene moment as a packet, a frame
    // and a hand frame, which is what lets hand_observations pair hands[i] with frames[i].
    std::vector<orv_packet> packets;
    std::vector<Frame> frames;
    std::vector<hands::Frame> hands;
    // Number of still entries at the front, and so also the index of the first motion entry. The
    // replaying benchmarks read entry calibration - 1 for their starting time, so it must be at
    // least 1.
    std::size_t calibration = 0;
};

// Built on the first call and shared as const afterwards. Benchmarks fetch it before their timed
// loop, so building it is not measured, and they copy the entries they need to restamp.
const Recording& recording() {
    static const Recording r = [] {
        Recording out;
        scene::Scene scene;
        const auto keep = [&](const scene::Scene& s) {
            out.packets.push_back(s.packet());
            out.frames.push_back(s.frame());
            out.hands.push_back(s.hands_frame());
        };
        scene.calibrate(keep);
        out.calibration = out.frames.size();
        const Gesture gestures[] = {Gesture::open_palm, Gesture::ok, Gesture::fist, Gesture::v, Gesture::none};
        for (int i = 0; i < motion_frames; ++i) {
            // At 0.12 radians per frame a circle takes about 52 frames, with the left wrist
            // between x 4 and 10 and y -2 and 10. 300 frames are not a whole number of circles, so
            // the arms jump when a replay wraps.
            const float a = static_cast<float>(i) * 0.12f;
            scene.place(fuzz::left_wrist, 7.0f + 3.0f * std::cos(a), 4.0f + 6.0f * std::sin(a));
            scene.place(fuzz::right_wrist, 2.0f - 3.0f * std::cos(a), 4.0f + 6.0f * std::sin(a));
            scene.place(fuzz::left_elbow, 7.4f + 1.5f * std::cos(a), 5.5f + 2.0f * std::sin(a));
            scene.place(fuzz::left_hip, 6.0f, 11.0f + 3.0f * std::sin(a * 0.5f));
            // The clamp drops the negative half of the sine: the ankle rests at y 21 for half of
            // the cycle and rises to about 15 in the other half.
            scene.place(fuzz::left_ankle, 6.0f, 21.0f - 6.0f * std::max(0.0f, std::sin(a * 0.3f)));
            // The left hand changes every 20 frames and the right every 15, two gestures ahead, so
            // i = 0 shows an open palm and a fist. The cycles of 100 and 75 frames both divide
            // 300, so the gestures wrap without a break.
            scene.show_hand(HandSide::left, gestures[(i / 20) % 5]);
            scene.show_hand(HandSide::right, gestures[(i / 15 + 2) % 5]);
            scene.advance();
            keep(scene);
        }
        return out;
    }();
    return r;
}

// Engine::update per frame, frames replayed in a loop with time moving on.
void engine_update(benchmark::State& state) {
    const Recording& r = recording();
    Engine engine(fuzz::sample_configuration());
    // The lead-in runs outside the timed loop, so the measured frames reach an engine that has
    // already been through calibration.
    for (std::size_t i = 0; i < r.calibration; ++i) engine.update(r.frames[i], r.frames[i].timestamp_ms);
    // A private copy of the motion part, because the loop rewrites time stamps and sequence
    // numbers and the recording is shared.
    std::vector<Frame> frames(r.frames.begin() + static_cast<std::ptrdiff_t>(r.calibration), r.frames.end());
    std::int64_t t = r.frames[r.calibration - 1].timestamp_ms;
    std::uint64_t sequence = r.frames[r.calibration - 1].sequence;
    std::size_t events = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        Frame& f = frames[i];
        // Time and sequence continue from the last lead-in frame instead of using the recorded
        // values. After 300 frames the index is back at 0 but t is 9900 ms further on; the
        // recorded stamps would make time run backwards there.
        f.timestamp_ms = (t += 33);
        f.sequence = ++sequence;
        events += engine.update(f, t).size();
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["events_per_frame"] = benchmark::Counter(static_cast<double>(events) /
                                                            static_cast<double>(state.iterations()));
}
BENCHMARK(engine_update);

// The same frames with the user out of the picture: every frame loses tracking early.
void engine_update_no_user(benchmark::State& state) {
    Engine engine(fuzz::sample_configuration());
    Frame f;
    f.aspect = 16.0f / 9.0f;
    std::int64_t t = 0;
    for (auto _ : state) {
        f.timestamp_ms = (t += 33);
        f.sequence += 1;
        benchmark::DoNotOptimize(engine.update(f, t).size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(engine_update_no_user);

// orv_update per packet on a tracker of the sample configuration, then the event and activity queries a
// host reads every frame.
void c_update(benchmark::State& state) {
    const Recording& r = recording();
    orv_tracker* tracker = orv_create(serialize_configuration(fuzz::sample_configuration()).c_str());
    for (std::size_t i = 0; i < r.calibration; ++i) orv_update(tracker, &r.packets[i]);
    std::vector<orv_packet> packets(r.packets.begin() + static_cast<std::ptrdiff_t>(r.calibration), r.packets.end());
    std::int64_t t = r.packets[r.calibration - 1].timestamp_ms;
    std::uint64_t sequence = r.packets[r.calibration - 1].sequence;
    // Taken from the same sample configuration the tracker was created from, so k below runs over
    // the tracker's input indexes.
    const unsigned inputs = static_cast<unsigned>(fuzz::sample_configuration().inputs.size());
    std::size_t events = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        orv_packet& p = packets[i];
        p.timestamp_ms = (t += 33);
        p.sequence = ++sequence;
        const int n = orv_update(tracker, &p);
        for (int e = 0; e < n; ++e) benchmark::DoNotOptimize(orv_event_id(tracker, static_cast<unsigned>(e)));
        for (unsigned k = 0; k < inputs; ++k) benchmark::DoNotOptimize(orv_active(tracker, k));
        // orv_update can return -1, which would wrap to a huge value in the unsigned sum, so a
        // refused packet counts as no events.
        events += static_cast<std::size_t>(n > 0 ? n : 0);
        i = (i + 1) % packets.size();
    }
    orv_destroy(tracker);
    state.SetItemsProcessed(state.iterations());
    state.counters["events_per_frame"] = benchmark::Counter(static_cast<double>(events) /
                                                            static_cast<double>(state.iterations()));
}
BENCHMARK(c_update);

// Reading every coordinate a host might draw: 34 body points and 2 x 21 hand landmarks in image space.
void c_coordinates(benchmark::State& state) {
    const Recording& r = recording();
    orv_tracker* tracker = orv_create(serialize_configuration(fuzz::sample_configuration()).c_str());
    // A single update gives the queries something to answer; the timed loop then reads that
    // unchanged state.
    orv_update(tracker, &r.packets.back());
    float out[4];
    for (auto _ : state) {
        for (unsigned p = 0; p < 34; ++p) benchmark::DoNotOptimize(orv_coordinate(tracker, p, 0, out));
        for (unsigned s = 0; s < 2; ++s) {
            for (unsigned l = 0; l < 21; ++l) benchmark::DoNotOptimize(orv_hand_coordinate(tracker, s, l, 0, out));
        }
    }
    orv_destroy(tracker);
    // One item is a full pass of 34 + 2 x 21 = 76 queries, not a single coordinate.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(c_coordinates);

// Hand observations (side assignment, finger extension, contact) of two shown hands.
void hand_observations(benchmark::State& state) {
    const Recording& r = recording();
    std::size_t i = r.calibration;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hands::hand_observations(r.hands[i], r.frames[i]));
        // Wraps to the first motion entry rather than to 0, which keeps the still lead-in out of
        // the measurement.
        if (++i == r.frames.size()) i = r.calibration;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(hand_observations);

void parse_configuration_text(benchmark::State& state) {
    const std::string text = serialize_configuration(fuzz::sample_configuration());
    for (auto _ : state) benchmark::DoNotOptimize(parse_configuration(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(parse_configuration_text);

void serialize_configuration_text(benchmark::State& state) {
    const Configuration configuration = fuzz::sample_configuration();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = serialize_configuration(configuration);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(serialize_configuration_text);

// Building a tracker: parse, validate, compile.
void c_create(benchmark::State& state) {
    // The text is written once before the loop. Destruction is inside it, so the time covers a
    // tracker's whole life.
    const std::string text = serialize_configuration(fuzz::sample_configuration());
    for (auto _ : state) {
        orv_tracker* tracker = orv_create(text.c_str());
        benchmark::DoNotOptimize(tracker);
        orv_destroy(tracker);
    }
}
BENCHMARK(c_create);

}  // namespace

BENCHMARK_MAIN();
