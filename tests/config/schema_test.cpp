#include "config/schema.hpp"

#include <gtest/gtest.h>

#include "config/model.hpp"

namespace orv {
namespace {

// A mirrored input watches the cell flipped about the grid's middle column; flipping twice gives it back.
TEST(Schema, MirroredCell) {
    EXPECT_EQ(schema::mirrored_cell(Cell{0, 2, 1, 1}), (Cell{8, 2, 1, 1}));
    EXPECT_EQ(schema::mirrored_cell(Cell{-9, 7, 27, 11}), (Cell{-9, 7, 27, 11}));
    EXPECT_EQ(schema::mirrored_cell(Cell{2, -3, 3, 2}), (Cell{4, -3, 3, 2}));
    for (const Cell& cell : {Cell{17, 0, 1, 1}, Cell{-9, -9, 1, 27}, Cell{3, 4, 2, 5}}) {
        EXPECT_EQ(schema::mirrored_cell(schema::mirrored_cell(cell)), cell);
    }
}

// A text reads back to its value; an unknown text leaves the value alone, and a value outside the
// enumeration (a record built in code) gives the caller's word.
TEST(Schema, EnumerationTexts) {
    Gesture gesture = Gesture::none;
    EXPECT_TRUE(schema::value_of(schema::gesture_texts, "open_palm", gesture));
    EXPECT_EQ(gesture, Gesture::open_palm);
    EXPECT_FALSE(schema::value_of(schema::gesture_texts, "open palm", gesture));
    EXPECT_EQ(gesture, Gesture::open_palm);
    EXPECT_EQ(schema::text_of(schema::gesture_texts, gesture), "open_palm");
    EXPECT_EQ(schema::text_of(schema::finger_texts, static_cast<Finger>(5), "finger"), "finger");
    EXPECT_EQ(schema::text_of(schema::finger_texts, static_cast<Finger>(-1), "finger"), "finger");
}

}  // namespace
}  // namespace orv
