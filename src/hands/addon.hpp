// Hand-tracking add-on: which tracked hands may be used at all.
#pragma once

#include <string_view>

#include "frame/frame.hpp"

namespace orv::hands {

// True when the score lies in 0..1, the label is at most 2 and every image coordinate is finite
// with magnitude at most 16. World points are not examined.
bool valid(const Hand& hand) noexcept;

// The add-on's constant name, "orv-hands".
std::string_view addon_name() noexcept;

}  // namespace orv::hands
