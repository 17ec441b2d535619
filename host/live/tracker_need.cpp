#include "host/live/tracker_need.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "config/schema.hpp"

namespace orv::host {
namespace {

// How a person names each finger, in the order of the schema's finger texts.
constexpr std::array<std::string_view, schema::finger_texts.size()> finger_names{
    "thumb", "index finger", "middle finger", "ring finger", "little finger"};

// A document text as words: "open_palm" -> "open palm".
std::string words(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

std::string side(HandSide hand) { return hand == HandSide::left ? "left hand" : "right hand"; }

// With its article: "an open palm", "a fist".
std::string gesture(Gesture g, HandSide hand) {
    const std::string name = words(schema::text_of(schema::gesture_texts, g, "gesture"));
    const bool vowel = !name.empty() && std::string_view("aeiou").find(name.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + name + " of the " + side(hand);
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
    for (std::size_t control = 0; control < schema::control_names.size(); ++control) {
        const ControlBinding& binding = configuration.*control_bindings[control];
        if (binding.gesture == Gesture::none) continue;
        need.reasons.push_back("the " + words(schema::control_names[control]) + " control is " +
                               gesture(binding.gesture, binding.hand));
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
