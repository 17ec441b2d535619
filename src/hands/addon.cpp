/*
 * Decides whether a tracked hand is usable through range tests on its score, label and image
 * points, stopping at the first failure.
 */
#include "hands/addon.hpp"

#include <cmath>

namespace orv::hands {
namespace {

constexpr float coordinate_bound = 16.0f;

bool usable_coordinate(float c) { return std::isfinite(c) && std::fabs(c) <= coordinate_bound; }

}  // namespace

bool valid(const Hand& hand) noexcept {
    // NaN would slip past both comparisons, so finiteness is tested first.
    if (!std::isfinite(hand.score) || hand.score < 0.0f || hand.score > 1.0f) return false;
    if (hand.label > 2u) return false;
    for (const Point3& p : hand.image) {
        if (!usable_coordinate(p.x) || !usable_coordinate(p.y) || !usable_coordinate(p.z)) return false;
    }
    return true;
}

std::string_view addon_name() noexcept { return "orv-hands"; }

}  // namespace orv::hands
