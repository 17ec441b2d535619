// The configurations and frames the ratio benchmarks measure, built the same way on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "orv.h"

namespace orv::bench {

// A user sweeping both arms in circles, bobbing the hips, lifting a foot and cycling both hands through
// gestures, after a still calibration lead-in of `calibration` packets.
struct Recording {
    std::vector<orv_packet> packets;
    std::size_t calibration = 0;
};
const Recording& recording();

// 16 inputs, every other one mirrored, three steps each (visited with a tolerance, simultaneous with
// finger conditions, ordered with a trigger or an interaction), and a forbidden region.
Configuration typical_configuration();

// 64 mirrored inputs whose first step always engages and never completes, filled with constraints up to
// the 1 MiB document limit: as compact JSON (the most constraints a document can hold), and as the
// library writes it (indented, so fewer constraints).
std::string largest_document();
std::string megabyte_document();

// Constraints the engaged candidates evaluate per frame (motion-level scope and the scope of the step each
// waits on), averaged over one pass of the recording after calibration.
double evaluated_constraints_per_frame(const Configuration& configuration);

// Feeds the recording in a loop with time moving on, one packet per call.
class Player {
public:
    explicit Player(orv_tracker* tracker);
    int next();

private:
    orv_tracker* tracker_;
    std::vector<orv_packet> packets_;
    std::size_t at_ = 0;
    std::int64_t t_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace orv::bench
