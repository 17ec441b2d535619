#include "host/live/tracker_need.hpp"

#include <array>
#include <string_view>

namespace orv::host {
namespace {

constexpr std::array<std::string_view, 6> gesture_names{"none", "thumb", "v", "ok", "open palm", "fist"};
constexpr std::array<std::string_view, 5> finger_names{"thumb", "index finger", "middle finger", "ring finger", "little finger"};

std::string side(HandSide hand) { return hand == HandSide::left ? "left hand" : "right hand"; }

std::string gesture(Gesture g, HandSide hand) {
    const auto index = static_cast<std::size_t>(g);
    const std::string_view name = index < gesture_names.size() ? gesture_names[index] : "gesture";
    return std::string("a ") + std::string(name) + " of the " + side(hand);
}

std::string finger(const FingerConstraint& f) {
    const auto index = static_cast<std::size_t>(f.finger);
    const std::string_view name = index < finger_names.size() ? finger_names[index] : "finger";
    return "the " + side(f.hand) + "'s " + std::string(name) + (f.pose == FingerPose::extended ? " extended" : " closed");
}

void add_fingers(TrackerNeed& need, const std::string& input, const std::vector<FingerConstraint>& fingers) {
    for (const FingerConstraint& f : fingers) need.reasons.push_back("input " + input + " reads " + finger(f));
}

}  // namespace

TrackerNeed tracker_need(const Configuration& configuration) {
    TrackerNeed need;
    if (configuration.hands) need.reasons.emplace_back("hand tracking is switched on");
    const std::array<std::pair<std::string_view, const ControlBinding*>, 3> controls{{
        {"restart", &configuration.restart},
        {"recalibrate", &configuration.recalibrate},
        {"record toggle", &configuration.record_toggle},
    }};
    for (const auto& [name, binding] : controls) {
        if (binding->gesture == Gesture::none) continue;
        need.reasons.push_back("the " + std::string(name) + " control is " + gesture(binding->gesture, binding->hand));
    }
    for (const Motion& motion : configuration.inputs) {
        add_fingers(need, motion.id, motion.fingers);
        const auto constraints = [&](const std::vector<SpatialConstraint>& list) {
            for (const SpatialConstraint& c : list) {
                add_fingers(need, motion.id, c.fingers);
                if (!c.interaction) continue;
                const InteractionSettings& i = *c.interaction;
                need.reasons.push_back("input " + motion.id + " waits for " +
                                       (i.gesture == Gesture::none ? "the " + side(i.hand) : gesture(i.gesture, i.hand)));
            }
        };
        constraints(motion.constraints);
        for (const Step& step : motion.steps) {
            add_fingers(need, motion.id, step.fingers);
            constraints(step.constraints);
        }
    }
    need.hands = !need.reasons.empty();
    return need;
}

}  // namespace orv::host
