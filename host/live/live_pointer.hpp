// The pointer of `orv live`: a profile's pointer driven by the frames of the page that drives the keys.
//
// It stands between the host and the keyboard (live_keys.hpp), which it tells everything it sees, so the
// pointer and the keys always follow the same page. Every held button comes up, as held keys do:
//   - when the driving page changes, closes or its connection breaks (the pointer starts afresh with the
//     next page, whose clock is its own);
//   - when the driving page sends no frame for the silence time: check_silence();
//   - when the configuration changes or is refused; the inputs the profile names are looked up again by
//     id in a new configuration, and the pointer rests while one of them is missing;
//   - on release_all() (the host stopping) and when this is destroyed.
// The page's Pause stops its frames, which freezes the pointer; a profile's pause input freezes it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/live/live.hpp"
#include "host/live/live_keys.hpp"
#include "host/pointer/pointer.hpp"
#include "host/pointer/pointer_output.hpp"
#include "host/profile/profile.hpp"

namespace orv::host {

class LivePointer final : public LiveListener {
public:
    // `keys` and `output` must outlive this.
    LivePointer(LiveKeys& keys, const PointerSettings& settings, PointerOutput& output,
                std::function<void(const std::string&)> log,
                std::chrono::milliseconds silence = LiveKeys::default_silence);
    ~LivePointer() override;
    LivePointer(const LivePointer&) = delete;
    LivePointer& operator=(const LivePointer&) = delete;

    void page_opened(std::uint64_t page) override;
    void page_frame(std::uint64_t page, const FrameReport& report, const Driver& driver) override;
    void page_closed(std::uint64_t page) override;
    void configuration_changed(const Configuration* configuration) override;
    bool presses_keys(std::uint64_t page) const noexcept override { return keys_.presses_keys(page); }
    const PointerState* pointer_state(std::uint64_t page) const noexcept override;

    // The keys' silence and the pointer's: the driving page's buttons come up when it has been silent.
    void check_silence(std::chrono::steady_clock::time_point now) noexcept;
    // Lets every held key and button go (the host stopping).
    void release_all() noexcept;

    // The pointer of the driving page; null while the configuration lacks an input the profile names.
    const PointerState* state() const noexcept { return pointer_ ? &pointer_->state() : nullptr; }

private:
    // Brings the buttons up and starts a pointer that has seen no frame (none while `resting_`).
    void restart() noexcept;
    // The profile's inputs by id in `configuration`; false, with a notice, when one is missing.
    bool resolve(const Configuration& configuration);

    LiveKeys& keys_;
    PointerSettings settings_;
    bool resting_ = false;
    PointerOutput& output_;
    std::function<void(const std::string&)> log_;
    std::chrono::milliseconds silence_;
    std::optional<Pointer> pointer_;
    std::int64_t last_t_ms_ = 0;
    std::chrono::steady_clock::time_point last_frame_{};
    bool silent_ = true;
};

}  // namespace orv::host
