// The host behind `orv live`: every page connection gets its own tracker; each frame the page sends (one
// session line) goes through the driver and is answered with what the page shows. The configuration
// file is watched and reloaded; every frame received can be recorded as a session. A listener (the
// keyboard, live_keys.hpp) sees each page come and go, every frame it sends and every reload.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/live/rate_limit.hpp"
#include "host/live/web_server.hpp"

namespace orv::host {

struct LiveSettings {
    std::string config_path;
    std::string record_path;                 // empty: no recording
    // An existing recording is continued (after a one-second gap) instead of refused; a new file is
    // made either way when there is none.
    bool record_append = false;
    std::vector<std::int64_t> video_frames;  // --video: the frames' times; empty for the camera
    bool video = false;
    std::string keys;  // the key output's name, shown on the page; empty for none
};

// Where a host acts on what the pages' trackers see (the keyboard hooks in here). Pages are numbered
// from 1 in the order they connected; every call comes from the server's thread.
class LiveListener {
public:
    virtual ~LiveListener() = default;
    virtual void page_opened(std::uint64_t page) = 0;
    // After each frame the page's tracker took, with that page's driver.
    virtual void page_frame(std::uint64_t page, const FrameReport& report, const Driver& driver) = 0;
    // The page's connection closed or broke.
    virtual void page_closed(std::uint64_t page) = 0;
    // The configuration file changed and every page took the new configuration; null when it was refused
    // and the pages keep the one they had.
    virtual void configuration_changed(const Configuration* configuration) = 0;
    // Whether the page's frames press keys, as its answers tell it.
    virtual bool presses_keys(std::uint64_t page) const noexcept = 0;
};

class LiveConnection;

class LiveHost {
public:
    // Reads the configuration (an invalid one is reported to the pages, not fatal) and opens the
    // recording; throws std::runtime_error when the configuration or the recording cannot be read or
    // written at all, when the recording would be the configuration file, and when it exists already
    // and record_append is not set (or it is, but the file is not a session to continue).
    explicit LiveHost(LiveSettings settings);
    ~LiveHost();
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // A new page connection; it greets the page at once.
    std::unique_ptr<SocketConnection> open(SocketSend send);
    // Reloads the configuration when its file changed (time or size); true when it did. A read that fails
    // for a passing reason (no descriptor or memory free) changes nothing and is tried again on the next poll.
    bool poll_configuration();
    // Refusals are logged a few a second; this logs how many were left out since, if any.
    void report_refusals();

    // The listener must outlive the host's connections; null for none.
    void set_listener(LiveListener* listener) noexcept { listener_ = listener; }
    // The configuration in use, null when the file was refused from the start.
    const Configuration* configuration() const noexcept;
    // Messages refused so far (malformed, oversized, binary, or refused by the tracker).
    std::size_t refused() const noexcept { return refused_; }
    std::size_t frames() const noexcept { return frames_; }
    // Operator messages (refusals, reloads) go here; standard error by default.
    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    friend class LiveConnection;

    std::string hello() const;
    std::string configuration_message(std::string_view type) const;
    void refuse(LiveConnection& connection, const std::string& reason);
    void record(const LiveConnection& connection, const orv_packet& packet);
    void open_recording();

    LiveSettings settings_;
    std::string config_text_;
    std::string config_error_;                // the library's message; empty when the configuration is valid
    std::optional<Driver> probe_;             // the configuration as the library took it, for the inputs list
    std::int64_t config_stamp_ = 0;
    std::uintmax_t config_size_ = 0;
    bool read_again_ = false;  // the last read failed for a passing reason (no descriptor free, say)
    std::set<LiveConnection*> connections_;
    std::ofstream recording_;
    const LiveConnection* recorder_ = nullptr;  // the connection whose frames are being recorded
    bool recorded_any_ = false;
    orv_packet last_recorded_{};
    std::int64_t time_shift_ = 0;
    std::uint64_t sequence_shift_ = 0;
    std::size_t refused_ = 0;
    RateLimit refusal_log_{10, std::chrono::seconds(1)};
    std::size_t frames_ = 0;
    std::uint64_t pages_ = 0;  // connections opened so far
    LiveListener* listener_ = nullptr;
    std::function<void(const std::string&)> log_;
};

// The answer to one frame, as JSON text: what the page draws and lists, and whether its frames press keys.
std::string frame_answer(const FrameReport& report, const Driver& driver, std::int64_t server_us, bool keys = false);

}  // namespace orv::host
