// Packets through the C interface: orv_update on a tracker of the sample configuration or of one of its
// inputs alone, followed by every query. Input: a frame script whose header byte also carries bit 1, "keep
// raw packets in order" (their time stamps and sequence numbers are rewritten to follow the previous frame),
// and the configuration in bits 2 to 4. orv_update returns -1 or the event count; the queries answer in
// range and never write their output when they answer 0. The trackers are created once per process and the
// chosen one is recalibrated before each input, so an input costs only its frames; documents through the C
// interface are capi_document's business.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "orv.h"
#include "support/check.hpp"
#include "support/frame_script.hpp"
#include "support/sample_configuration.hpp"
#include "support/target.hpp"

namespace {

using namespace orv;

constexpr std::uint8_t keep_in_order = 2;

// A tracker of one of the sample configurations, created once per process, with its inputs' names.
struct Tracked {
    std::unique_ptr<orv_tracker, void (*)(orv_tracker*)> owner{nullptr, orv_destroy};  // freed at exit
    orv_tracker* tracker = nullptr;
    std::vector<std::string> ids;
    std::vector<std::string> actions;
};

std::vector<Tracked>& trackers() {
    static std::vector<Tracked> all = [] {
        std::vector<Tracked> out;
        for (const Configuration& c : fuzz::sample_configurations()) {
            Tracked t;
            t.owner.reset(orv_create(serialize_configuration(c).c_str()));
            t.tracker = t.owner.get();
            ORV_FUZZ_CHECK(t.tracker != nullptr);
            for (const Motion& m : c.inputs) {
                t.ids.push_back(m.id);
                t.actions.push_back(m.action);
            }
            out.push_back(std::move(t));
        }
        return out;
    }();
    return all;
}

bool untouched(const float (&out)[4]) {
    return out[0] == -7.0f && out[1] == -7.0f && out[2] == -7.0f && out[3] == -7.0f;
}

// Checks the answers after an update that returned `result`. The coordinate queries are the costly part:
// a full pass covers every fourth point and every fourth landmark of one hand side in every space (in range
// and out), otherwise one point and one hand landmark; each pass moves on to the next ones and the next side.
void query(const Tracked& t, int result, bool full = true) {
    static unsigned slice = 0;
    ++slice;
    const orv_tracker* tracker = t.tracker;
    const int count = orv_event_count(tracker);
    ORV_FUZZ_CHECK(result == -1 ? count == 0 : result == count);
    ORV_FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= t.ids.size());
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
        const char* id = orv_event_id(tracker, i);
        const char* action = orv_event_action(tracker, i);
        ORV_FUZZ_CHECK(id != nullptr && action != nullptr);
        bool known = false;
        for (std::size_t k = 0; k < t.ids.size(); ++k) known = known || (t.ids[k] == id && t.actions[k] == action);
        ORV_FUZZ_CHECK(known);
    }
    ORV_FUZZ_CHECK(orv_event_id(tracker, static_cast<unsigned>(count)) == nullptr);
    ORV_FUZZ_CHECK(orv_event_action(tracker, static_cast<unsigned>(count)) == nullptr);
    for (unsigned i = 0; i <= t.ids.size(); ++i) {
        const int active = orv_active(tracker, i);
        ORV_FUZZ_CHECK(active == 0 || active == 1);
        if (i == t.ids.size() || result == -1) ORV_FUZZ_CHECK(active == 0);
    }
    for (unsigned point = 0; point <= 34; ++point) {
        if (full ? point % 4 != slice % 4 : point != slice % 35) continue;
        for (unsigned space = 0; space <= 3; ++space) {
            float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
            const int r = orv_coordinate(tracker, point, space, out);
            ORV_FUZZ_CHECK(r == 0 || r == 1);
            if (r == 0 || point > 33 || space > 2 || result == -1) {
                ORV_FUZZ_CHECK(r == 0 && untouched(out));
            } else {
                ORV_FUZZ_CHECK(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
                ORV_FUZZ_CHECK(out[3] >= 0.6f && out[3] <= 1.0f);
            }
        }
    }
    for (unsigned side = 0; side <= 2; ++side) {
        if (side != slice % 3) continue;
        for (unsigned landmark = 0; landmark <= 21; ++landmark) {
            if (full ? landmark % 4 != slice % 4 : landmark != slice % 22) continue;
            for (unsigned space = 0; space <= 3; ++space) {
                float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
                const int r = orv_hand_coordinate(tracker, side, landmark, space, out);
                ORV_FUZZ_CHECK(r == 0 || r == 1);
                if (r == 0 || side > 1 || landmark > 20 || space > 2 || result == -1) {
                    ORV_FUZZ_CHECK(r == 0 && untouched(out));
                } else {
                    ORV_FUZZ_CHECK(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
                    ORV_FUZZ_CHECK(out[3] == 1.0f);
                }
            }
        }
    }
}

class TrackerSink final : public fuzz::ScriptSink {
public:
    TrackerSink(const Tracked& tracked, bool in_order) : tracked_(tracked), in_order_(in_order) {}

    // What the last update returned (-1 after a reset): the queries' answers still follow from it.
    int last_result() const { return last_result_; }

    void tick(const scene::Scene& scene, std::int64_t /*now*/) override { update(scene.packet()); }
    void precalibration_tick(std::size_t index, const scene::Scene& scene, std::int64_t /*now*/) override {
        static std::vector<orv_packet> packets;
        if (index == packets.size()) packets.push_back(scene.packet());
        update(packets[index]);
    }
    void raw_frame(const Frame& /*frame*/, std::int64_t /*now*/) override {}
    void raw_packet(const orv_packet& packet) override {
        orv_packet p = packet;
        if (in_order_) {
            p.timestamp_ms = last_timestamp_ms_ + 33;
            p.sequence = last_sequence_ + 1;
        }
        update(p);
    }
    void restart() override {
        orv_reset(tracked_.tracker, 0);
        last_result_ = -1;
        query(tracked_, -1);
    }
    void recalibrate() override {
        orv_reset(tracked_.tracker, 1);
        last_result_ = -1;
        query(tracked_, -1);
    }

private:
    void update(const orv_packet& packet) {
        const int result = orv_update(tracked_.tracker, &packet);
        if (result >= 0) {
            last_timestamp_ms_ = packet.timestamp_ms;
            last_sequence_ = packet.sequence;
        }
        query(tracked_, result, false);
        last_result_ = result;
    }

    const Tracked& tracked_;
    bool in_order_;
    std::int64_t last_timestamp_ms_ = 0;
    std::uint64_t last_sequence_ = 0;
    int last_result_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Tracked>& all = trackers();
    const Tracked& tracked = all[fuzz::script_configuration(data, size, all.size())];
    orv_reset(tracked.tracker, 1);
    query(tracked, -1, false);
    TrackerSink sink(tracked, size > 0 && (data[0] & keep_in_order) != 0);
    fuzz::ByteReader in(data, size);
    fuzz::run_script(in, sink);
    query(tracked, sink.last_result());
    return 0;
}
