// Counts heap allocations made by the library through its C interface: after the first frame, orv_update
// allocates nothing. Built as its own program because it replaces the process's allocator entry points.
// Without sanitizers malloc and friends are interposed (which also lets memory exhaustion be simulated);
// under AddressSanitizer its allocation hook counts instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <malloc.h>
#include <string>
#include <vector>

#include "tracker_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hook (its header is not shipped with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define ORV_INTERPOSED_MALLOC 0
#else
#define ORV_INTERPOSED_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<bool> exhausted{false};
std::atomic<long> allocations{0};

// True when the allocation may go ahead.
bool note_allocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return !exhausted.load(std::memory_order_relaxed);
}

}  // namespace

#if ORV_INTERPOSED_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept { return note_allocation() ? __libc_malloc(size) : nullptr; }
void* calloc(std::size_t count, std::size_t size) noexcept {
    return note_allocation() ? __libc_calloc(count, size) : nullptr;
}
void* realloc(void* pointer, std::size_t size) noexcept {
    return note_allocation() ? __libc_realloc(pointer, size) : nullptr;
}
void free(void* pointer) noexcept { __libc_free(pointer); }
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return note_allocation() ? __libc_memalign(alignment, size) : nullptr;
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return note_allocation() ? __libc_memalign(alignment, size) : nullptr;
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    void* pointer = note_allocation() ? __libc_memalign(alignment, size) : nullptr;
    if (pointer == nullptr) {
        return 12;  // ENOMEM
    }
    *out = pointer;
    return 0;
}
}
#else
namespace {
void on_allocation(const volatile void*, std::size_t) { note_allocation(); }
void on_free(const volatile void*) {}
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
}  // namespace
#endif

namespace orv::test {
namespace {

// Hands tracked, a mirrored body-space input, a finger condition and a gesture interaction, so that every
// part of the per-frame path runs.
constexpr const char* busy_configuration = R"({
    "schema_version": 2,
    "tracking": { "hands": true },
    "controls": { "restart": { "gesture": "fist", "hand": "left" } },
    "inputs": [
        { "id": "raise", "name": "Raise", "action": "jump",
          "steps": [ { "id": "up", "constraints": [
              { "id": "wrist_up", "landmark": "right_wrist", "cell": [1, -2], "type": "required", "priority": "high" }
          ] } ] },
        { "id": "reach", "name": "Reach", "action": "reach", "mirror": true, "space": "body", "max_duration_ms": 2000,
          "constraints": [ { "id": "stay_away", "landmark": "left_ankle", "cell": [0, -9], "type": "forbidden",
                             "priority": "high" } ],
          "steps": [
              { "id": "low", "constraints": [
                  { "id": "wrist_low", "landmark": "right_wrist", "cell": [0, 8, 3, 4], "type": "required",
                    "priority": "high" } ] },
              { "id": "high", "mode": "ordered", "hold_ms": 60, "constraints": [
                  { "id": "wrist_mid", "landmark": "right_wrist", "cell": [0, 2, 3, 3], "type": "required",
                    "priority": "high", "order": 1 },
                  { "id": "wrist_top", "landmark": "right_wrist", "cell": [0, -3, 3, 3], "type": "trigger",
                    "priority": "high", "order": 2 },
                  { "id": "wrist_mid_wide", "landmark": "right_wrist", "cell": [0, 1, 4, 5], "type": "required",
                    "priority": "low", "tolerance_for": "wrist_mid" } ] } ] },
        { "id": "point", "name": "Point", "action": "point", "cooldown_ms": 200,
          "fingers": [ { "hand": "right", "finger": "index", "pose": "extended", "stable_ms": 60 } ],
          "steps": [ { "id": "palm", "constraints": [
              { "id": "open", "landmark": "right_wrist", "cell": [0, -3, 3, 3], "type": "interaction",
                "priority": "high", "interaction": { "hand": "right", "gesture": "open_palm", "hold_ms": 60 } }
          ] } ] }
    ]
})";

// The frames of a session: calibration, then raising and lowering the right wrist with hands shown, a lost
// shoulder, a long gap, a repeated packet and a frame with garbage hands.
std::vector<orv_packet> session() {
    scene::Scene scene;
    std::vector<orv_packet> packets;
    const auto record = [&](const scene::Scene& s) { packets.push_back(s.packet()); };
    scene.show_hand(HandSide::left, Gesture::fist);
    scene.calibrate(record);
    scene.advance();
    for (int cycle = 0; cycle < 6; ++cycle) {
        scene.show_hand(HandSide::right, cycle % 2 == 0 ? Gesture::open_palm : Gesture::v);
        for (const float v : {10.0f, 6.0f, 3.0f, 1.0f, -0.5f, -1.5f}) {
            scene.place(right_wrist, {1.5f, v});
            scene.hold(100, 3, record);
            scene.advance();
        }
        scene.place(right_wrist, scene::default_position(right_wrist));
        scene.hold(200, 6, record);
        scene.advance();
    }
    packets.push_back(packets.back());
    scene.hide(12);
    record(scene);
    scene.reset_pose().advance(400);
    scene.hold(200, 6, record);
    orv_packet garbage = packets.back();
    garbage.timestamp_ms += 33;
    garbage.sequence += 1;
    for (auto& hand : garbage.hands) {
        for (auto& l : hand.landmarks) {
            l = {1e30f, -1e30f, 0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
    packets.push_back(garbage);
    return packets;
}

TEST(Allocations, NonePerFrameAfterTheFirst) {
    const std::vector<orv_packet> packets = session();
    TrackerPtr tracker = create(busy_configuration);
    ASSERT_NE(tracker, nullptr) << orv_last_error();

    ASSERT_EQ(orv_update(tracker.get(), &packets.front()), 0);
    std::vector<int> results(packets.size(), 0);
    std::vector<const char*> ids(packets.size() * 3, nullptr);  // the events' input ids, read per frame

    allocations = 0;
    counting = true;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        results[i] = orv_update(tracker.get(), &packets[i]);
        for (unsigned e = 0; e < 3; ++e) {
            ids[3 * i + e] = orv_event_id(tracker.get(), e);
        }
    }
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
    int events = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        ASSERT_GE(results[i], 0) << "frame " << i << ": " << orv_last_error();
        events += results[i];
    }
    std::map<std::string, int> completed;
    for (const char* id : ids) {
        if (id != nullptr) {
            ++completed[id];
        }
    }
    EXPECT_GE(completed["raise"], 6) << "the session completes the raise input in every cycle";
    EXPECT_GE(completed["reach"], 1);
    EXPECT_GE(completed["point"], 1);
    EXPECT_EQ(completed["raise"] + completed["reach"] + completed["point"], events);
}

TEST(Allocations, AreSeenInsideTheLibrary) {
    TrackerPtr tracker = create(busy_configuration);
    ASSERT_NE(tracker, nullptr) << orv_last_error();
    allocations = 0;
    counting = true;
    const std::size_t size = orv_export(tracker.get(), nullptr, 0);
    counting = false;
    EXPECT_GT(size, 0u);
    EXPECT_GT(allocations.load(), 0) << "the counter must see allocations made inside liborv-c";
}

TEST(Allocations, QueriesAllocateNothing) {
    const std::vector<orv_packet> packets = session();
    TrackerPtr tracker = create(busy_configuration);
    ASSERT_NE(tracker, nullptr) << orv_last_error();
    long answers = 0;
    allocations = 0;
    for (const orv_packet& packet : packets) {
        orv_update(tracker.get(), &packet);
        counting = true;
        float out[4];
        answers += orv_event_count(tracker.get());
        answers += orv_event_id(tracker.get(), 0) != nullptr;
        answers += orv_event_action(tracker.get(), 0) != nullptr;
        answers += orv_active(tracker.get(), 0);
        for (unsigned point = 0; point <= 33; ++point) {
            answers += orv_coordinate(tracker.get(), point, point % 3, out);
        }
        answers += orv_hand_coordinate(tracker.get(), 1, 8, 2, out);
        counting = false;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(answers, 0);
}

// Memory exhaustion inside a function that can fail surfaces as the allocation failure's text.
class Exhaustion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ORV_INTERPOSED_MALLOC) {
            GTEST_SKIP() << "allocation failures cannot be simulated under AddressSanitizer";
        }
        ASSERT_NE(tracker, nullptr);
        ASSERT_STRNE(orv_last_error(), nullptr);  // the error text exists before memory runs out
        scene.place(right_wrist, raised_right_wrist);
        ASSERT_EQ(feed(tracker.get(), scene), 0);
    }

    template <typename Call>
    auto exhausted_call(Call call) {
        exhausted = true;
        const auto result = call();
        exhausted = false;
        return result;
    }

    TrackerPtr tracker = create();
    scene::Scene scene;
};

TEST_F(Exhaustion, CreateFailsWithNothingAllocated) {
    EXPECT_EQ(exhausted_call([] { return orv_create(raise_configuration); }), nullptr);
    EXPECT_STREQ(orv_last_error(), "std::bad_alloc");
}

TEST_F(Exhaustion, LoadFailsAndKeepsTheTracker) {
    const std::string before = exported(tracker.get());
    EXPECT_EQ(exhausted_call([&] { return orv_load(tracker.get(), three_inputs_configuration); }), -1);
    EXPECT_STREQ(orv_last_error(), "std::bad_alloc");
    EXPECT_EQ(exported(tracker.get()), before);
    float out[4];
    EXPECT_EQ(orv_coordinate(tracker.get(), right_wrist, 0, out), 1);
}

TEST_F(Exhaustion, ExportFails) {
    char buffer[4096];
    EXPECT_EQ(exhausted_call([&] { return orv_export(tracker.get(), buffer, sizeof buffer); }), 0u);
    EXPECT_STREQ(orv_last_error(), "std::bad_alloc");
}

TEST_F(Exhaustion, UpdateNeedsNoMemory) {
    scene.advance();
    const orv_packet packet = scene.packet();
    EXPECT_EQ(exhausted_call([&] { return orv_update(tracker.get(), &packet); }), 0);
}

}  // namespace
}  // namespace orv::test
