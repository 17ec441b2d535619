// The host behind `orv live`: every page connection gets its own tracker; each frame the page sends (one
// session line) goes through the driver and is answered with what the page shows. The configuration
// file is watched and reloaded; every frame received can be recorded as a session. A listener (the
// keyboard, live_keys.hpp) sees each page come and go, every frame it sends and every reload.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/live/protocol.hpp"
#include "host/pointer/pointer.hpp"
#include "host/live/rate_limit.hpp"
#include "host/live/web_server.hpp"
#include "host/session/session_writer.hpp"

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
    // The pointer the page's frames drive, as its answers show it; null for none.
    virtual const PointerState* pointer_state(std::uint64_t) const noexcept { return nullptr; }
};

// The configuration `orv live` starts from: the file's text or, when there is no such file yet, an empty
// configuration (no inputs, which the library accepts), held in memory only: nothing is written until the
// page saves. Throws std::runtime_error as configuration_text does for a file that exists.
std::string live_configuration_text(const std::string& path);

class LiveConnection;

class LiveHost {
public:
    // Reads the configuration (an invalid one is reported to the pages, not fatal) and opens the
    // recording; throws std::runtime_error when the configuration or the recording cannot be read or
    // written at all, when the recording would be the configuration file, and when it exists already
    // and record_append is not set (or it is, but the file is not a session to continue or has too few
    // sequence numbers left; session_writer.hpp).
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
    // The studio: a page's frames from now on are recorded (a "record" command or the record toggle
    // gesture), until end_take turns them into a new input with orv record's own code (host/record), kept
    // with its recording as CONFIG.sessions/ID.jsonl and live at once in every page. The configuration
    // file itself is not written.
    // A look-alike take is kept as CONFIG.sessions/lookalike_N.jsonl and adds no input.
    void begin_take(std::uint64_t page, bool lookalike = false);
    void end_take();
    bool taking() const noexcept { return take_page_ != 0; }

    // Writes the configuration in use to its file with the library's atomic save, the file's previous text
    // kept as CONFIG.bak, then reloads it as the watcher does. Refused, and the pages told why, when no
    // configuration is in use or the file changed on disk since it was loaded (reload takes that one).
    bool save();
    // The page's "bind" command: the input's keyboard actions become the one key pressed (with the
    // modifiers held, as a shortcut) or the text, live at once in every page and saved by save. Refused,
    // and the pages told why, for an unknown input or key, and for a shortcut the system reserves.
    bool bind_keys(const KeyRequest& request);
    // The page's "tune" command: one value of an input (its timings, mirror, action mode, a step's hold time
    // or the cell of one of its constraints) set in the configuration in memory, checked by the library's
    // own reading and validation, live at once in every page with the check table run again; save writes
    // it. Refused, and the pages told the library's message, with nothing changed.
    bool tune(const TuneRequest& request);
    // Every change of the configuration in memory (tuned values, keys, recorded inputs) can be undone and
    // redone, across saves; a reload, or the file changing on disk under no changes, forgets them. False
    // when there was nothing to undo (redo).
    bool undo();
    bool redo();
    // Takes the file as it is on disk, dropping inputs recorded and not saved.
    void reload();
    // Inputs were recorded since the file was loaded or saved.
    bool unsaved() const noexcept { return unsaved_; }

    // A profile chose another configuration file for the focused program: the pages are told `message` (a
    // "profile" message) and, with the listener, take the file as on a reload (the keys and buttons come
    // up first). Held back, with one notice, while recorded inputs are not saved or a recording runs: they
    // belong to the file in use. True when it switched.
    bool use_file(const std::string& path, const std::string& message);
    const std::string& config_path() const noexcept { return settings_.config_path; }

    // Whether the configuration file did not exist at the start and has not appeared since.
    bool new_file() const noexcept { return new_file_; }
    // The configuration in use, null when the file was refused from the start.
    const Configuration* configuration() const noexcept;
    // Messages refused so far (malformed, oversized, binary, or refused by the tracker).
    std::size_t refused() const noexcept { return refused_; }
    std::size_t frames() const noexcept { return frames_; }
    // Operator messages (refusals, reloads) go here; standard error by default.
    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    friend class LiveConnection;

    ConfigurationState configuration_state() const;
    void refuse(LiveConnection& connection, const std::string& reason);
    void record(std::uint64_t page, const orv_packet& packet, std::uint32_t fused);
    void take(std::uint64_t page, const orv_packet& packet);
    void tell_pages(const std::string& message);
    // The check table of the configuration in use; empty while it is refused.
    std::string checks() const;
    void use_configuration(std::string text);
    // use_configuration for a change made in memory: it can be undone.
    void change_configuration(std::string text);
    // The configuration as the file holds it has been read (or saved): what is unsaved is measured from it.
    void loaded_from_file();
    void forget_history();
    // Sends every page the drawing of the input pictured_, as the configuration in use draws it.
    void tell_picture();

    LiveSettings settings_;
    std::string config_text_;
    std::string config_error_;                // the library's message; empty when the configuration is valid
    std::optional<Driver> probe_;             // the configuration as the library took it, for the inputs list
    bool new_file_ = false;
    std::int64_t config_stamp_ = 0;
    std::uintmax_t config_size_ = 0;
    bool read_again_ = false;  // the last read failed for a passing reason (no descriptor free, say)
    std::string held_for_;     // the file a switch was held back for, said once
    std::set<LiveConnection*> connections_;
    std::optional<SessionWriter> recording_;  // the pages' frames, one page at a time
    bool unsaved_ = false;
    Configuration on_disk_;                   // the configuration as last read from or saved to the file
    std::vector<std::string> undo_;           // configuration texts before each change, oldest first
    std::vector<std::string> redo_;           // and after each undone one, latest undone last
    std::string pictured_;  // the input recorded last, whose drawing the pages show
    bool changed_on_disk_ = false;            // while unsaved: the file changed and was not taken
    std::uint64_t take_page_ = 0;             // the page being recorded by the studio; 0 for none
    std::vector<orv_packet> take_;            // its frames so far
    bool take_lookalike_ = false;             // the take is a look-alike, not a new input
    std::size_t refused_ = 0;
    RateLimit refusal_log_{10, std::chrono::seconds(1)};
    std::size_t frames_ = 0;
    std::uint64_t pages_ = 0;  // connections opened so far
    LiveListener* listener_ = nullptr;
    std::function<void(const std::string&)> log_;
};

}  // namespace orv::host
