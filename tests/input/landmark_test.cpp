/*
 * Checks the landmark catalogue's lookups against each other: a name gives an index, an index
 * gives a name, and an index gives its left or right counterpart. Two tests expect runtime errors
 * with exact messages for input outside the catalogue. A table of 36 rows pins names, order,
 * indices and mirrors, and a last loop checks indices 0 to 33 for consistency. The 36 names cover
 * only 34 indices, because left_hand and right_hand reuse those of the wrists.
 */
#include "input/landmark.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace orv {
namespace {

// Indices 15 and 16 each have two names, so the reverse lookup has to settle on one: left_hand
// gives 15, and 15 gives left_wrist.
TEST(Landmark, HandAliasesReadAsWristsAndWriteBackAsWrists) {
    EXPECT_EQ(landmark_index("left_hand"), 15);
    EXPECT_EQ(landmark_index("right_hand"), 16);
    EXPECT_EQ(landmark_name(15), "left_wrist");
    EXPECT_EQ(landmark_name(16), "right_wrist");
}

TEST(Landmark, HeadAndNoseMirrorOntoThemselves) {
    EXPECT_EQ(landmark_name(33), "head");
    EXPECT_EQ(landmark_name(0), "nose");
    EXPECT_EQ(mirrored_landmark(33), 33);
    EXPECT_EQ(mirrored_landmark(0), 0);
    EXPECT_EQ(mirrored_landmark(11), 12);
    EXPECT_EQ(mirrored_landmark(31), 32);
}

TEST(Landmark, UnknownIndexIsRefusedButMirrorsUnchanged) {
    // 34 is one past the last index and -1 one below the first.
    for (const int index : {34, -1}) {
        try {
            (void)landmark_name(index);
            // FAIL returns from the test body, so -1 is not tried once 34 has been accepted.
            FAIL() << index;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown landmark index");
        }
        // Mirroring does not throw here, so its result cannot be used to tell whether an index is
        // valid.
        EXPECT_EQ(mirrored_landmark(index), index);
    }
}

class UnknownName : public testing::TestWithParam<std::string> {};

TEST_P(UnknownName, MessageCarriesTheNameVerbatim) {
    try {
        (void)landmark_index(GetParam());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown landmark: " + GetParam());
    }
}

// Matching is exact: a name in the wrong case, with a trailing space or without its side is
// refused.
INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         testing::Values("Left_Wrist", "left_wrist ", "", "shoulder"));

TEST(Landmark, CatalogueHoldsTheDocumentedRowsInOrder) {
    struct Row {
        const char* name;
        int index;
        int mirrored;
    };
    const Row rows[] = {
        {"head", 33, 33},          {"nose", 0, 0},
        {"left_shoulder", 11, 12}, {"right_shoulder", 12, 11},
        {"left_elbow", 13, 14},    {"right_elbow", 14, 13},
        {"left_wrist", 15, 16},    {"right_wrist", 16, 15},
        {"left_hand", 15, 16},     {"right_hand", 16, 15},
        {"left_hip", 23, 24},      {"right_hip", 24, 23},
        {"left_knee", 25, 26},     {"right_knee", 26, 25},
        {"left_ankle", 27, 28},    {"right_ankle", 28, 27},
        {"left_eye_inner", 1, 4},  {"left_eye", 2, 5},
        {"left_eye_outer", 3, 6},  {"right_eye_inner", 4, 1},
        {"right_eye", 5, 2},       {"right_eye_outer", 6, 3},
        {"left_ear", 7, 8},        {"right_ear", 8, 7},
        {"left_mouth", 9, 10},     {"right_mouth", 10, 9},
        {"left_pinky", 17, 18},    {"right_pinky", 18, 17},
        {"left_index", 19, 20},    {"right_index", 20, 19},
        {"left_thumb", 21, 22},    {"right_thumb", 22, 21},
        {"left_heel", 29, 30},     {"right_heel", 30, 29},
        {"left_foot", 31, 32},     {"right_foot", 32, 31},
    };
    // ASSERT ends the test on a size mismatch, because the loop would otherwise read past the end
    // of a shorter catalogue.
    ASSERT_EQ(landmarks().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(landmarks()[i].name, row.name) << i;
        EXPECT_EQ(landmark_index(row.name), row.index) << row.name;
        EXPECT_EQ(mirrored_landmark(row.index), row.mirrored) << row.name;
    }
}

TEST(Landmark, EveryIndexRoundTripsThroughNameAndMirror) {
    std::set<std::string_view> names;
    for (const auto& entry : landmarks()) names.insert(entry.name);
    EXPECT_EQ(names.size(), 36u);
    for (int index = 0; index <= 33; ++index) {
        // The trip starts from an index because it would not close from an alias name.
        EXPECT_EQ(landmark_index(landmark_name(index)), index);
        EXPECT_EQ(mirrored_landmark(mirrored_landmark(index)), index);
    }
}

}  // namespace
}  // namespace orv
