// Small builders for hand tests: a standing body and open hands placed by their wrists.
#pragma once

#include <initializer_list>

#include "frame/frame.hpp"

namespace orv::test {

// Body frame with aspect 1: shoulders 0.2 apart, left wrist at (0.65, 0.55), right at (0.35, 0.55).
inline Frame hand_body(float aspect = 1.0f) {
    Frame f;
    f.timestamp_ms = 1000;
    f.sequence = 7;
    f.aspect = aspect;
    f.points[11] = {0.6f, 0.3f, 1.0f};
    f.points[12] = {0.4f, 0.3f, 1.0f};
    f.points[15] = {0.65f, 0.55f, 1.0f};
    f.points[16] = {0.35f, 0.55f, 1.0f};
    return f;
}

// Open hand with every finger straight upwards and a palm (knuckle 5 to 17) 0.03 wide.
inline hands::Hand open_hand(float x, float y) {
    hands::Hand h;
    h.score = 0.0f;
    h.image[0] = {x, y, 0.0f};
    for (int k = 0; k < 4; ++k) {
        const auto fk = static_cast<float>(k);
        h.image[static_cast<std::size_t>(1 + k)] = {x - 0.02f - 0.01f * fk, y - 0.01f - 0.01f * fk, 0.0f};
    }
    const float knuckle_x[4] = {-0.015f, -0.005f, 0.005f, 0.015f};
    for (int f = 0; f < 4; ++f) {
        for (int k = 0; k < 4; ++k) {
            h.image[static_cast<std::size_t>(5 + 4 * f + k)] = {x + knuckle_x[f],
                                                                y - 0.05f - 0.01f * static_cast<float>(k), 0.0f};
        }
    }
    return h;
}

inline hands::Frame hands_of(const Frame& body, std::initializer_list<hands::Hand> list) {
    hands::Frame hf;
    hf.timestamp_ms = body.timestamp_ms;
    hf.sequence = body.sequence;
    hf.aspect = body.aspect;
    for (const hands::Hand& h : list) hf.hands[hf.count++] = h;
    return hf;
}

}  // namespace orv::test
