// Picture of a configuration: for each input, panels with the body grid and its cell coordinates, a
// standing reference body where a calibrated user's landmarks fall, and every step's constraints as
// rectangles coloured by type, with the step's conditions and the input's action written beside them.
#pragma once

#include <string>

#include "config/model.hpp"

namespace orv::host {

// The picture as an SVG document. `only_input` names one input to draw (empty: all of them); throws
// std::runtime_error when no input has that id. Rectangles, landmarks and grids carry data-* attributes
// (data-step, data-constraint, data-landmark, data-cell, ...) that say what they stand for.
std::string draw_configuration(const Configuration& configuration, const std::string& only_input = {});

}  // namespace orv::host
