#include "host/live/live_keys.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace orv::host {

LiveKeys::LiveKeys(KeyOutput& output, const Configuration* configuration, bool allow_system_shortcuts,
                   std::function<void(const std::string&)> log, std::chrono::milliseconds silence)
    : output_(output), allow_system_shortcuts_(allow_system_shortcuts), log_(std::move(log)), silence_(silence) {
    if (configuration != nullptr) perform(*configuration);
}

LiveKeys::~LiveKeys() { release_all(); }

void LiveKeys::perform(const Configuration& configuration) {
    performer_ = std::make_unique<KeyboardPerformer>(configuration, output_, allow_system_shortcuts_);
    for (const std::string& note : performer_->skipped()) log_(note);
}

void LiveKeys::drive(std::uint64_t page) {
    if (page == driving_) return;
    release_all();
    driving_ = page;
    // Said only where it matters: more than one page is open.
    if (page != 0 && pages_.size() > 1 && performer_) {
        log_("keys follow page " + std::to_string(page) + " (the newest page connected)");
    }
}

void LiveKeys::page_opened(std::uint64_t page) {
    pages_.push_back(page);
    drive(page);
}

void LiveKeys::page_frame(std::uint64_t page, const FrameReport& report, const Driver&) {
    if (page != driving_ || !performer_) return;
    performer_->perform(report);
    last_t_ms_ = report.t_ms;
    last_frame_ = std::chrono::steady_clock::now();
    silent_ = false;
}

void LiveKeys::page_closed(std::uint64_t page) {
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
    if (page == driving_) drive(pages_.empty() ? 0 : pages_.back());
}

void LiveKeys::configuration_changed(const Configuration* configuration) {
    release_all();
    if (configuration == nullptr) return;  // the pages keep their configuration, and so do the keys
    try {
        perform(*configuration);
    } catch (const std::exception& e) {
        performer_.reset();
        log_(std::string(e.what()) + "; no keys until the configuration changes");
    }
}

void LiveKeys::check_silence(std::chrono::steady_clock::time_point now) noexcept {
    if (silent_ || !performer_ || now - last_frame_ < silence_) return;
    silent_ = true;
    const bool held = performer_->keys_down() != 0;
    performer_->release_all(last_t_ms_);  // also ends repeats
    if (!held) return;
    try {
        log_("keys let go: page " + std::to_string(driving_) + " sent no frame for " +
             std::to_string(silence_.count()) + " ms");
    } catch (...) {
    }
}

void LiveKeys::release_all() noexcept {
    if (performer_) performer_->release_all(last_t_ms_);
    silent_ = true;
}

}  // namespace orv::host
