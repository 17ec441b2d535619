#include "input/landmark.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace orv {
namespace {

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
    for (const int index : {34, -1}) {
        try {
            (void)landmark_name(index);
            FAIL() << index;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown landmark index");
        }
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

INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         testing::Values("Left_Wrist", "left_wrist ", "", "shoulder"));

TEST(Landmark, EveryIndexRoundTripsThroughNameAndMirror) {
    std::set<std::string_view> names;
    for (const auto& entry : landmarks()) names.insert(entry.name);
    EXPECT_EQ(names.size(), 36u);
    for (int index = 0; index <= 33; ++index) {
        EXPECT_EQ(landmark_index(landmark_name(index)), index);
        EXPECT_EQ(mirrored_landmark(mirrored_landmark(index)), index);
    }
}

}  // namespace
}  // namespace orv
