#include "engine/engine.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Engine, EmptyConfigurationHasNoInputs) {
    Engine engine{Configuration{}};
    EXPECT_TRUE(engine.candidates.empty());
    EXPECT_FALSE(engine.active(0));
    EXPECT_TRUE(engine.update(Frame{}, 0).empty());
}

}  // namespace
}  // namespace orv
