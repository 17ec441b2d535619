// The engine's private state, for the engine's own tests and the measures that count its work: tools read
// the engine only through its view (engine/engine_view.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.hpp"

namespace orv {

struct EngineInternals {
    static EngineState& of(Engine& engine) noexcept { return engine; }
    static const EngineState& of(const Engine& engine) noexcept { return engine; }
    static void place_points(Engine& engine, const Frame& frame, std::size_t side) { engine.place_points(frame, side); }
    static bool update_grid(Engine& engine, const Frame& frame, std::int64_t previous_ms) {
        return engine.update_grid(frame, previous_ms);
    }
    static void lose_tracking(Engine& engine) { engine.lose_tracking(); }
    static const Projection& project_frame(Engine& engine, const Grid& target, bool body, bool mirrored) {
        return engine.project_frame(target, body, mirrored);
    }
};

inline EngineState& internals(Engine& engine) noexcept { return EngineInternals::of(engine); }
inline const EngineState& internals(const Engine& engine) noexcept { return EngineInternals::of(engine); }

}  // namespace orv
