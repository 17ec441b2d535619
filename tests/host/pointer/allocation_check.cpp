// Counts heap allocations of the pointer's per-frame path: after the first frame, following the body,
// dwelling, clicking and dragging allocate nothing. Its own executable: it replaces operator new.
#include <gtest/gtest.h>

#include <sstream>

#include "host/pointer/pointer.hpp"
#include "host/session/synth.hpp"
#include "pointer_fixture.hpp"
#include "support/allocation_counter.hpp"

namespace orv::host::test {
namespace {

// Counts what reaches it without keeping anything.
class CountingOutput final : public PointerOutput {
public:
    const char* name() const noexcept override { return "count"; }
    void move(std::int64_t, double, double) noexcept override { ++moves; }
    void button(std::int64_t, PointerButton, bool) noexcept override { ++buttons; }
    void scroll(std::int64_t, int) noexcept override {}
    long moves = 0;
    long buttons = 0;
};

TEST(PointerAllocations, NonePerFrameAfterTheFirst) {
    const Profile profile = parse_profile(
        "p.json", R"({ "profile": 1, "configuration": "hands.json", "pointer": { "source": "nose",
            "dwell": { "time_ms": 300 }, "clicks": [ { "input": "left_up" }, { "input": "right_up", "hold": true } ] } })",
        raised_hands);
    std::istringstream script("at 0\nat 300\nleft_wrist 7 -4\nright_wrist 2 -4\nat 600\nleft_wrist 7.6 10\nnose 6 0.5\n"
                              "at 900\nright_wrist 1.4 10\nnose 6 0.5\nat 1500\nnose 3 1\nend 2500\n");
    const std::vector<orv_packet> packets = synthesise(parse_script(script, "test.motion"));
    Driver driver("hands.json", raised_hands);
    CountingOutput output;
    Pointer pointer(*profile.pointer, output);
    // The driver's own lists grow over a first pass; the pointer is measured on the second.
    for (const orv_packet& packet : packets) driver.feed(packet);
    const std::int64_t shift = packets.back().timestamp_ms + 5000;
    driver.feed(packets.front());
    long during = 0;
    for (orv_packet packet : packets) {
        packet.timestamp_ms += shift;
        packet.sequence += packets.size();
        driver.feed(packet);
        const long before = orv::test::heap_allocations();
        pointer.update(driver, packet.timestamp_ms);
        during += orv::test::heap_allocations() - before;
    }
    EXPECT_EQ(during, 0);
    EXPECT_GT(output.moves, 10);
    EXPECT_GE(output.buttons, 4);
}

}  // namespace
}  // namespace orv::host::test
