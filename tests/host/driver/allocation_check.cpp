// Counts heap allocations of the host's per-frame path: once the driver's lists have grown to their size,
// feeding a frame (events, activity, gesture controls and every input's explanation) allocates nothing.
// Its own executable, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/session/lead_in.hpp"
#include "host/session/session.hpp"
#include "support/allocation_counter.hpp"

namespace orv::host::test {
namespace {

std::string source_path(const std::string& relative) { return std::string(ORV_SOURCE_DIR) + "/" + relative; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    const char* config;
    std::vector<const char*> sessions;
};

// Mirrored inputs, finger poses, gestures, hold times and every state an input passes through: the
// platformer's sessions fire, stay active, wait for release and end attempts for every reason its
// look-alikes give; the fist example reads hands.
const Case cases[] = {
    {"examples/platformer/platformer.json",
     {"jump", "lean", "fire", "cheer", "sway", "shrug", "tiptoe", "side_step", "body_sway"}},
    {"examples/fist/fist.json", {"grab", "open_hand"}},
    {"examples/squat/squat.json", {"squats"}},
};

TEST(DriverAllocations, NonePerFrameOnceWarm) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Driver driver(c.config, slurp(source_path(c.config)));
        std::vector<orv_packet> packets;
        std::int64_t shift = 0;
        for (const char* name : c.sessions) {
            const std::string dir = std::string(c.config).substr(0, std::string(c.config).rfind('/') + 1);
            const Session session = load_session(source_path(dir + name + ".jsonl"));
            for (orv_packet packet : with_lead_in(session, 2000).packets) {
                packet.timestamp_ms += shift;
                packet.sequence = packets.size() + 1;
                packets.push_back(packet);
            }
            shift = packets.back().timestamp_ms + 5000;
        }
        // First pass: the lists grow to what these sessions need. Second pass, time going on: nothing new.
        for (const orv_packet& packet : packets) driver.feed(packet);
        std::size_t events = 0;
        const long before = orv::test::heap_allocations();
        for (orv_packet packet : packets) {
            packet.timestamp_ms += shift;
            packet.sequence += packets.size();
            events += driver.feed(packet).events.size();
        }
        EXPECT_EQ(orv::test::heap_allocations() - before, 0);
        EXPECT_GT(events, 0u);
    }
}

}  // namespace
}  // namespace orv::host::test
