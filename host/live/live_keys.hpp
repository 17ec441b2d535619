// The keyboard of `orv live`: performs the inputs' keyboard actions for the frames of one page at a time.
//
// Each page has its own tracker; two trackers pressing the same keys would fight over the held ones, so the
// keys follow the page that connected last (a second tab, or the page after a reload) and the frames of
// every other page press nothing. When that page goes, the newest page still open takes over.
//
// Held keys come up, besides when their input stops being active or tracking is lost:
//   - when the driving page changes, closes or its connection breaks;
//   - when the driving page sends no frame for a while (paused, hidden, hung): check_silence();
//   - when the configuration changes (a configuration that is refused lets go too);
//   - on release_all() (the host stopping) and when this is destroyed.
// Only the pages the web server let in reach this: those of its own Origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/keys/key_output.hpp"
#include "host/keys/keyboard_performer.hpp"
#include "host/live/live.hpp"

namespace orv::host {

class LiveKeys final : public LiveListener {
public:
    // A page silent this long lets its keys go.
    static constexpr std::chrono::milliseconds default_silence{2000};

    // Performs `configuration` (null: nothing until a valid one arrives) on `output`. Throws
    // std::runtime_error naming the input when the configuration has a system shortcut that is not allowed
    // on this output. `log` receives one line per notice (keys skipped, refusals, who drives the keys).
    LiveKeys(KeyOutput& output, const Configuration* configuration, bool allow_system_shortcuts,
             std::function<void(const std::string&)> log, std::chrono::milliseconds silence = default_silence);
    ~LiveKeys() override;
    LiveKeys(const LiveKeys&) = delete;
    LiveKeys& operator=(const LiveKeys&) = delete;

    void page_opened(std::uint64_t page) override;
    void page_frame(std::uint64_t page, const FrameReport& report, const Driver& driver) override;
    void page_closed(std::uint64_t page) override;
    // A configuration with a system shortcut that is not allowed is refused with a notice naming the
    // input: no keys until the next configuration.
    void configuration_changed(const Configuration* configuration) override;
    bool presses_keys(std::uint64_t page) const noexcept override { return page == driving_ && performer_; }

    // Lets the keys go when the driving page has sent no frame for the silence time before `now`.
    void check_silence(std::chrono::steady_clock::time_point now) noexcept;
    // Lets every held key go (the host stopping).
    void release_all() noexcept;

    // The page whose frames press keys; 0 for none.
    std::uint64_t driving_page() const noexcept { return driving_; }
    std::size_t keys_down() const noexcept { return performer_ ? performer_->keys_down() : 0; }

private:
    void perform(const Configuration& configuration);
    void drive(std::uint64_t page);

    KeyOutput& output_;
    bool allow_system_shortcuts_;
    std::function<void(const std::string&)> log_;
    std::chrono::milliseconds silence_;
    std::unique_ptr<KeyboardPerformer> performer_;
    std::vector<std::uint64_t> pages_;  // open pages, oldest first
    std::uint64_t driving_ = 0;
    std::int64_t last_t_ms_ = 0;  // the driving page's last frame time, for labelling releases
    std::chrono::steady_clock::time_point last_frame_{};
    bool silent_ = true;  // no frame from the driving page since its keys were let go
};

}  // namespace orv::host
