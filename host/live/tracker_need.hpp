// Which landmarks a configuration reads, so that the live page runs the cheapest tracker that delivers
// them: the body alone, or the body with both hands (finger conditions, hand gestures, gesture controls,
// or hand tracking switched on in the document).
#pragma once

#include <string>
#include <vector>

#include "config/model.hpp"

namespace orv::host {

struct TrackerNeed {
    bool hands = false;
    // Why hands are needed, one line per reason, in document order; empty for the body alone.
    std::vector<std::string> reasons;
};

TrackerNeed tracker_need(const Configuration& configuration);

}  // namespace orv::host
