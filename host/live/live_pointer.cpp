#include "host/live/live_pointer.hpp"

#include <utility>

#include "config/model.hpp"

namespace orv::host {

LivePointer::LivePointer(LiveKeys& keys, const PointerSettings& settings, PointerOutput& output,
                         std::function<void(const std::string&)> log, std::chrono::milliseconds silence)
    : keys_(keys), settings_(settings), output_(output), log_(std::move(log)), silence_(silence) {
    pointer_.emplace(settings_, output_);
}

LivePointer::~LivePointer() { release_all(); }

void LivePointer::restart() noexcept {
    if (pointer_) pointer_->release(last_t_ms_);
    pointer_.reset();
    silent_ = true;
    try {
        if (!resting_) pointer_.emplace(settings_, output_);
    } catch (...) {  // no memory for a pointer: it rests, as it does without its inputs
    }
}

bool LivePointer::resolve(const Configuration& configuration) {
    const auto find = [&](std::size_t& index, const std::string& id) {
        for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
            if (configuration.inputs[i].id == id) {
                index = i;
                return true;
            }
        }
        log_("the pointer rests: the configuration has no input \"" + id + "\" that the profile names");
        return false;
    };
    bool found = true;
    for (ClickBinding& click : settings_.clicks) found = find(click.input, click.input_id) && found;
    for (ScrollBinding& scroll : settings_.scrolls) found = find(scroll.input, scroll.input_id) && found;
    if (settings_.pause) found = find(*settings_.pause, settings_.pause_id) && found;
    return found;
}

void LivePointer::page_opened(std::uint64_t page) {
    const std::uint64_t before = keys_.driving_page();
    keys_.page_opened(page);
    if (keys_.driving_page() != before) restart();
}

void LivePointer::page_frame(std::uint64_t page, const FrameReport& report, const Driver& driver) {
    keys_.page_frame(page, report, driver);
    if (page != keys_.driving_page() || !pointer_) return;
    pointer_->update(driver, report.t_ms);
    last_t_ms_ = report.t_ms;
    last_frame_ = std::chrono::steady_clock::now();
    silent_ = false;
}

void LivePointer::page_closed(std::uint64_t page) {
    const std::uint64_t before = keys_.driving_page();
    keys_.page_closed(page);
    if (keys_.driving_page() != before) restart();
}

void LivePointer::configuration_changed(const Configuration* configuration) {
    keys_.configuration_changed(configuration);
    if (configuration != nullptr) {  // a refused one leaves the pages, and the inputs, as they were
        const bool was_resting = resting_;
        resting_ = !resolve(*configuration);
        if (was_resting && !resting_) log_("the pointer follows again");
    }
    restart();
}

const PointerState* LivePointer::pointer_state(std::uint64_t page) const noexcept {
    return page != 0 && page == keys_.driving_page() && pointer_ ? &pointer_->state() : nullptr;
}

void LivePointer::check_silence(std::chrono::steady_clock::time_point now) noexcept {
    keys_.check_silence(now);
    if (silent_ || now - last_frame_ < silence_) return;
    silent_ = true;
    if (pointer_) pointer_->release(last_t_ms_);
}

void LivePointer::release_all() noexcept {
    keys_.release_all();
    if (pointer_) pointer_->release(last_t_ms_);
    silent_ = true;
}

}  // namespace orv::host
