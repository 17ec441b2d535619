// Packets through the C interface: orv_update on a tracker of the sample configuration, followed by every
// query. Input: a frame script whose header byte also carries bit 1, "keep raw packets in order" (their
// time stamps and sequence numbers are rewritten to follow the previous frame). orv_update returns -1 or the
// event count; the queries answer in range and never write their output when they answer 0.
// The tracker is created once per process and recalibrated before each input, so an input costs only its
// frames; documents through the C interface are capi_document's business.
#include <cmath>
#include <cstddef>
#include <cstdint>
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

struct Sample {
    std::string text;
    std::vector<std::string> ids;
    std::vector<std::string> actions;
};

const Sample& sample() {
    static const Sample s = [] {
        Sample out;
        const Configuration c = fuzz::sample_configuration();
        out.text = serialize_configuration(c);
        for (const Motion& m : c.inputs) {
            out.ids.push_back(m.id);
            out.actions.push_back(m.action);
        }
        return out;
    }();
    return s;
}

bool untouched(const float (&out)[4]) {
    return out[0] == -7.0f && out[1] == -7.0f && out[2] == -7.0f && out[3] == -7.0f;
}

// Checks the answers after an update that returned `result`. The coordinate queries are the costly part:
// a full pass covers every point, side, landmark and space (in range and out), otherwise one slice of
// them, a different slice each frame.
void query(const orv_tracker* tracker, int result, bool full = true) {
    static unsigned slice = 0;
    slice = (slice + 1) % 16;
    const Sample& s = sample();
    const int count = orv_event_count(tracker);
    ORV_FUZZ_CHECK(result == -1 ? count == 0 : result == count);
    ORV_FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= s.ids.size());
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
        const char* id = orv_event_id(tracker, i);
        const char* action = orv_event_action(tracker, i);
        ORV_FUZZ_CHECK(id != nullptr && action != nullptr);
        bool known = false;
        for (std::size_t k = 0; k < s.ids.size(); ++k) known = known || (s.ids[k] == id && s.actions[k] == action);
        ORV_FUZZ_CHECK(known);
    }
    ORV_FUZZ_CHECK(orv_event_id(tracker, static_cast<unsigned>(count)) == nullptr);
    ORV_FUZZ_CHECK(orv_event_action(tracker, static_cast<unsigned>(count)) == nullptr);
    for (unsigned i = 0; i <= s.ids.size(); ++i) {
        const int active = orv_active(tracker, i);
        ORV_FUZZ_CHECK(active == 0 || active == 1);
        if (i == s.ids.size() || result == -1) ORV_FUZZ_CHECK(active == 0);
    }
    for (unsigned point = 0; point <= 34; ++point) {
        if (!full && point % 16 != slice) continue;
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
        for (unsigned landmark = 0; landmark <= 21; ++landmark) {
            if (!full && (landmark + side) % 16 != slice) continue;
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
    TrackerSink(orv_tracker* tracker, bool in_order) : tracker_(tracker), in_order_(in_order) {}

    // What the last update returned (-1 after a reset): the queries' answers still follow from it.
    int last_result() const { return last_result_; }

    void tick(const scene::Scene& scene, std::int64_t /*now*/) override { update(scene.packet()); }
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
        orv_reset(tracker_, 0);
        last_result_ = -1;
        query(tracker_, -1);
    }
    void recalibrate() override {
        orv_reset(tracker_, 1);
        last_result_ = -1;
        query(tracker_, -1);
    }

private:
    void update(const orv_packet& packet) {
        const int result = orv_update(tracker_, &packet);
        if (result >= 0) {
            last_timestamp_ms_ = packet.timestamp_ms;
            last_sequence_ = packet.sequence;
        }
        query(tracker_, result, false);
        last_result_ = result;
    }

    orv_tracker* tracker_;
    bool in_order_;
    std::int64_t last_timestamp_ms_ = 0;
    std::uint64_t last_sequence_ = 0;
    int last_result_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orv_tracker* const tracker = [] {
        orv_tracker* t = orv_create(sample().text.c_str());
        ORV_FUZZ_CHECK(t != nullptr);
        return t;
    }();
    orv_reset(tracker, 1);
    query(tracker, -1, false);
    TrackerSink sink(tracker, size > 0 && (data[0] & keep_in_order) != 0);
    fuzz::ByteReader in(data, size);
    fuzz::run_script(in, sink);
    query(tracker, sink.last_result());
    return 0;
}
