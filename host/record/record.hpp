// Records a motion from a session with the library's recorder, calibrated like a tracker would be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "host/record/generalise.hpp"
#include "host/session/session.hpp"

namespace orv::host {

struct RecordSettings {
    std::int64_t lead_in_ms = 0;  // first repeat the session's first frame this long, as replay does
    Generalisation generalisation;
};

struct RecordResult {
    Configuration configuration;     // one input holding the recorded motion
    std::int64_t calibrated_ms = 0;  // session time of the frame that completed the calibration
    std::size_t samples = 0;
    std::size_t recorded_steps = 0;  // steps of the exact recording, before generalising
    // Key poses as regions were asked for but did not fire on the session, so the exact steps were kept.
    bool kept_exact_steps = false;
};

// Calibrates on the session's first still stretch (the user standing still for at least a second), records
// the named landmarks from that frame on, converts the recording into an input with this id, name and action,
// and generalises it as asked. Throws std::runtime_error when a name is unknown, the session never
// calibrates, or the recorder refuses the recording.
// When the generalisation asks for regions and they do not fire on the session, the recording keeps the
// exact steps instead (widened by the tolerance).
RecordResult record(const Session& session, const std::vector<std::string>& landmark_names, const std::string& id,
                    const RecordSettings& settings = {});

// Whether the input `id` of the configuration document fires on the session, replayed after this lead-in.
bool fires_on(const std::string& configuration_text, const std::string& id, const Session& session,
              std::int64_t lead_in_ms);

// The configuration as a document, with every recorded point rounded to a hundredth of a cell: the points are
// single-precision, and written as they are they carry digits that mean nothing (1.3999989032745361).
std::string recorded_document(const Configuration& configuration);

}  // namespace orv::host
