/*
 * Looks up body landmarks by index or by name in one constant table, scanning from the top and
 * returning the first match. Name and index lookups throw when nothing matches, while the mirror
 * lookup returns its input.
 */
#include "input/landmark.hpp"

#include <array>
#include <stdexcept>
#include <string>

namespace orv {
namespace {

// Each row holds a name, its index and the index of its mirror partner. The wrist rows must stay
// before the hand rows that share indices 15 and 16: landmark_index("left_hand") gives 15, but
// landmark_name(15) gives "left_wrist". Nose and head are their own mirror. Swapping twice must
// lead back to the start, as with 11 to 12 to 11.
constexpr std::array<LandmarkEntry, 36> table{{
    {"head", 33, 33},           {"nose", 0, 0},
    {"left_shoulder", 11, 12},  {"right_shoulder", 12, 11},
    {"left_elbow", 13, 14},     {"right_elbow", 14, 13},
    {"left_wrist", 15, 16},     {"right_wrist", 16, 15},
    {"left_hand", 15, 16},      {"right_hand", 16, 15},
    {"left_hip", 23, 24},       {"right_hip", 24, 23},
    {"left_knee", 25, 26},      {"right_knee", 26, 25},
    {"left_ankle", 27, 28},     {"right_ankle", 28, 27},
    {"left_eye_inner", 1, 4},   {"left_eye", 2, 5},
    {"left_eye_outer", 3, 6},   {"right_eye_inner", 4, 1},
    {"right_eye", 5, 2},        {"right_eye_outer", 6, 3},
    {"left_ear", 7, 8},         {"right_ear", 8, 7},
    {"left_mouth", 9, 10},      {"right_mouth", 10, 9},
    {"left_pinky", 17, 18},     {"right_pinky", 18, 17},
    {"left_index", 19, 20},     {"right_index", 20, 19},
    {"left_thumb", 21, 22},     {"right_thumb", 22, 21},
    {"left_heel", 29, 30},      {"right_heel", 30, 29},
    {"left_foot", 31, 32},      {"right_foot", 32, 31},
}};

}  // namespace

std::span<const LandmarkEntry> landmarks() { return table; }

// The returned view points to a string literal, so it stays valid for the whole run.
std::string_view landmark_name(std::int32_t index) {
    for (const auto& entry : table) {
        if (entry.index == index) return entry.name;
    }
    throw std::runtime_error("Unknown landmark index");
}

std::int32_t landmark_index(std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) return entry.index;
    }
    throw std::runtime_error("Unknown landmark: " + std::string(name));
}

std::int32_t mirrored_landmark(std::int32_t index) noexcept {
    for (const auto& entry : table) {
        if (entry.index == index) return entry.mirrored;
    }
    return index;
}

}  // namespace orv
