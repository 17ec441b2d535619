#include "host/live/live.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/native_path.hpp"
#include "host/session/input_file.hpp"
#include "host/session/new_file.hpp"
#include "input/landmark.hpp"
#include "host/driver/tracker.hpp"
#include "host/live/tracker_need.hpp"
#include "host/session/printable.hpp"
#include "host/session/session.hpp"

namespace orv::host {

using Json = nlohmann::ordered_json;

class LiveConnection : public SocketConnection {
public:
    LiveConnection(LiveHost& host, SocketSend send) : host_(host), send_(std::move(send)), page_(++host.pages_) {
        host_.connections_.insert(this);
        adopt();
        if (host_.listener_ != nullptr) host_.listener_->page_opened(page_);
    }
    ~LiveConnection() override {
        host_.connections_.erase(this);
        if (host_.recorder_ == this) host_.recorder_ = nullptr;
        if (host_.listener_ != nullptr) host_.listener_->page_closed(page_);
    }
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;

    void on_message(std::string_view text) override {
        const auto start = std::chrono::steady_clock::now();
        ++received_;
        orv_packet packet;
        try {
            packet = parse_frame(text, previous_ ? &*previous_ : nullptr);
        } catch (const std::exception& e) {
            // A frame the reader cannot take, for whatever reason, is refused; it never ends the server.
            host_.refuse(*this, "frame " + std::to_string(received_) + " refused: " + e.what());
            return;
        }
        if (!driver_) {
            // No valid configuration: the frame is still taken (and recorded); nothing is recognised.
            previous_ = packet;
            host_.record(*this, packet);
            ++host_.frames_;
            send_(Json{{"type", "frame"}, {"t_ms", packet.timestamp_ms}, {"sequence", packet.sequence}}.dump());
            return;
        }
        try {
            const FrameReport& report = driver_->feed(packet);
            previous_ = packet;
            host_.record(*this, packet);
            ++host_.frames_;
            if (host_.listener_ != nullptr) host_.listener_->page_frame(page_, report, *driver_);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            send_(frame_answer(report, *driver_, us.count(),
                               host_.listener_ != nullptr && host_.listener_->presses_keys(page_)));
        } catch (const std::exception& e) {
            host_.refuse(*this, "frame " + std::to_string(received_) + " refused by the tracker: " + e.what());
        }
    }

    void on_refused(const std::string& reason) override {
        ++received_;
        host_.refuse(*this, "frame " + std::to_string(received_) + " refused: " + reason);
    }

    void send(std::string text) { send_(std::move(text)); }

    // Error answers to this page, so many a second: a flood of bad frames gets a few answers that say
    // why, each with the running count, not one answer each.
    RateLimit error_replies{20, std::chrono::seconds(1)};

    // Takes the host's current configuration: a new tracker, or the same one reloaded through orv_load.
    void adopt() {
        if (!host_.config_error_.empty()) return;  // keeps working with what it has
        try {
            if (driver_) {
                driver_->reload(host_.config_text_);
            } else {
                driver_.emplace(host_.settings_.config_path, host_.config_text_);
            }
        } catch (const std::exception& e) {
            host_.log_(e.what());
        }
    }

private:
    LiveHost& host_;
    SocketSend send_;
    std::optional<Driver> driver_;
    std::optional<orv_packet> previous_;
    std::size_t received_ = 0;
    std::uint64_t page_;
};

namespace {

Json grid_json(const Grid& grid) {
    if (!grid.valid) return nullptr;
    return Json{{"origin", {grid.origin.x, grid.origin.y}}, {"axis", {grid.axis.x, grid.axis.y}}, {"scale", grid.scale}};
}

const char* type_name(ConstraintType type) {
    switch (type) {
        case ConstraintType::required: return "required";
        case ConstraintType::forbidden: return "forbidden";
        case ConstraintType::trigger: return "trigger";
        case ConstraintType::interaction: return "interaction";
    }
    return "required";
}

// The cells of the step an input waits on, in the grid the page draws: a mirrored attempt sees the body
// flipped about the grid's middle column, so its cells are flipped back, and its landmarks swap sides.
Json waited_cells(const Motion& motion, const InputView& view) {
    Json cells = Json::array();
    if (motion.steps.empty()) return cells;
    const Step& step = motion.steps[std::min(view.step, motion.steps.size() - 1)];
    for (const SpatialConstraint& c : step.constraints) {
        const Cell& cell = c.cell;
        const std::int32_t x = view.mirrored ? 9 - cell.x - cell.width : cell.x;
        const std::int32_t landmark = view.mirrored ? mirrored_landmark(c.landmark) : c.landmark;
        cells.push_back(Json{{"cell", {x, cell.y, cell.width, cell.height}},
                             {"landmark", std::string(landmark_name(landmark))},
                             {"type", type_name(c.type)}});
    }
    return cells;
}

std::int64_t file_stamp(const std::string& path, std::uintmax_t& size) {
    std::error_code ec;
    const std::filesystem::path file = format::path_from_utf8(path);
    const auto time = std::filesystem::last_write_time(file, ec);
    size = ec ? 0 : std::filesystem::file_size(file, ec);
    if (ec) return -1;
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}

}  // namespace

std::string frame_answer(const FrameReport& report, const Driver& driver, std::int64_t server_us, bool keys) {
    const Engine& engine = driver.engine();
    const Configuration& configuration = driver.configuration();
    Json events = Json::array();
    for (const DriverEvent& e : report.events) events.push_back(Json{{"id", e.id}, {"action", e.action}});
    Json controls = Json::array();
    for (std::uint32_t c = 0; c < 3; ++c) {
        if ((report.controls >> c & 1u) != 0) controls.push_back(control_names[c]);
    }
    Json active = Json::array();
    Json waits = Json::array();
    for (std::size_t i = 0; i < report.inputs.size() && i < configuration.inputs.size(); ++i) {
        const InputView& view = report.inputs[i];
        const Motion& motion = configuration.inputs[i];
        active.push_back(view.active);
        waits.push_back(Json{{"input", i},
                             {"id", motion.id},
                             {"step", view.step},
                             {"steps", view.step_count},
                             {"engaged", view.engaged},
                             {"mirrored", view.mirrored},
                             {"grid", motion.space == CoordinateSpace::body ? "live" : "calibrated"},
                             {"cells", waited_cells(motion, view)}});
        if (i < report.explanations.size()) {
            // Where the input stands and why, in the words replay --explain uses.
            waits.back()["state"] = state_name(report.explanations[i].state);
            waits.back()["why"] = summary(engine, i, report.explanations[i]);
        }
    }
    // The hands as the library filed them (side 0 left, 1 right): their wrists in the image.
    Json hands = Json::array();
    for (unsigned side = 0; side < 2; ++side) {
        float out[4];
        if (driver.tracker().hand_coordinate(side, 0, 0, out)) {
            hands.push_back({out[0], out[1]});
        } else {
            hands.push_back(nullptr);
        }
    }
    return Json{{"type", "frame"},
                {"t_ms", report.t_ms},
                {"accepted", report.accepted},
                {"tracked", report.tracked},
                {"calibrated", report.calibrated},
                {"progress", report.calibration_progress},
                {"tracking", tracking_name(report.tracking_state.state)},
                {"advice", tracking_advice(report.tracking_state.state)},
                {"events", std::move(events)},
                {"controls", std::move(controls)},
                {"active", std::move(active)},
                {"grid", grid_json(engine.grid)},
                {"calibration_grid", grid_json(engine.calibration_grid)},
                {"waits", std::move(waits)},
                {"hands", std::move(hands)},
                {"keys", keys},
                {"server_us", server_us}}
        .dump();
}

LiveHost::LiveHost(LiveSettings settings) : settings_(std::move(settings)) {
    log_ = [](const std::string& line) { std::cerr << "orv live: " << printable(line) << std::endl; };
    config_stamp_ = file_stamp(settings_.config_path, config_size_);
    config_text_ = configuration_text(settings_.config_path);
    try {
        probe_.emplace(settings_.config_path, config_text_);
    } catch (const std::exception& e) {
        config_error_ = e.what();
        log_(config_error_);
    }
    if (!settings_.record_path.empty()) open_recording();
}

// A recording never replaces anything: not the configuration, and not an existing file unless asked to
// continue it, which then goes on from its last frame as a reloaded page does.
void LiveHost::open_recording() {
    const std::string& path = settings_.record_path;
    std::error_code ec;
    if (std::filesystem::equivalent(format::path_from_utf8(path), format::path_from_utf8(settings_.config_path), ec)) {
        throw std::runtime_error(path + ": is the configuration file; record into another file");
    }
    const int created = create_new_file(path);
    if (created != 0 && created != EEXIST) {
        throw std::runtime_error(path + ": cannot write session file: " + std::strerror(created));
    } else if (created == 0) {
        // a new, empty recording
    } else if (!settings_.record_append) {
        throw std::runtime_error(path + ": exists already; record into a new file, or give --append to continue it");
    } else if (std::filesystem::file_size(format::path_from_utf8(path), ec) > 0 || ec) {
        try {
            SessionReader existing(path);
            SessionFrame frame;
            while (existing.next(frame)) last_recorded_ = frame.packet;
            recorded_any_ = true;
        } catch (const SessionError& e) {
            throw std::runtime_error(std::string("cannot continue the recording: ") + e.what());
        }
    }
    errno = 0;
    recording_.open(format::path_from_utf8(path), std::ios::binary | std::ios::app);
    if (!recording_) throw std::runtime_error(path + ": cannot write session file: " + std::strerror(errno));
}

LiveHost::~LiveHost() = default;

std::unique_ptr<SocketConnection> LiveHost::open(SocketSend send) {
    auto connection = std::make_unique<LiveConnection>(*this, std::move(send));
    connection->send(hello());
    return connection;
}

std::string LiveHost::configuration_message(std::string_view type) const {
    Json inputs = Json::array();
    if (probe_ && config_error_.empty()) {
        for (const Motion& m : probe_->configuration().inputs) {
            inputs.push_back(Json{{"id", m.id}, {"name", m.name}, {"action", m.action}});
        }
    }
    Json message{{"type", type}, {"config", settings_.config_path}, {"inputs", std::move(inputs)},
                 {"error", config_error_.empty() ? Json(nullptr) : Json(config_error_)}};
    // What the page's tracker must deliver for this configuration; null while it is refused (the page
    // keeps the tracker it runs).
    if (const Configuration* loaded = configuration()) {
        const TrackerNeed need = tracker_need(*loaded);
        message["needs"] = Json{{"hands", need.hands}, {"reasons", need.reasons}};
    } else {
        message["needs"] = nullptr;
    }
    if (type == "hello") {
        message["video"] = settings_.video ? Json{{"url", "/video"}, {"frames_ms", settings_.video_frames}} : Json(nullptr);
        message["keys"] = settings_.keys.empty() ? Json(nullptr) : Json(settings_.keys);
    }
    // The library's message may quote the file's bytes, which need not be UTF-8.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string LiveHost::hello() const { return configuration_message("hello"); }

bool LiveHost::poll_configuration() {
    std::uintmax_t size = 0;
    const std::int64_t stamp = file_stamp(settings_.config_path, size);
    if (!read_again_ && stamp == config_stamp_ && size == config_size_) return false;
    try {
        config_text_ = configuration_text(settings_.config_path);
        probe_.emplace(settings_.config_path, config_text_);
        config_error_.clear();
        log_("configuration reloaded");
    } catch (const InputError& e) {
        if (e.passing()) {
            // Short of descriptors or memory for a moment, which says nothing of the file: the pages keep
            // what they have, and the next poll reads it again.
            if (!read_again_) log_(std::string(e.what()) + "; trying again");
            read_again_ = true;
            return false;
        }
        config_error_ = e.what();
        log_(config_error_);
    } catch (const std::exception& e) {
        config_error_ = e.what();
        log_(config_error_);
    }
    // The time and size of the file that was read (or refused for what it is).
    config_stamp_ = stamp;
    config_size_ = size;
    read_again_ = false;
    for (LiveConnection* connection : connections_) {
        connection->adopt();
        connection->send(configuration_message("config"));
    }
    if (listener_ != nullptr) listener_->configuration_changed(configuration());
    return true;
}

const Configuration* LiveHost::configuration() const noexcept {
    return probe_ && config_error_.empty() ? &probe_->configuration() : nullptr;
}

void LiveHost::refuse(LiveConnection& connection, const std::string& reason) {
    ++refused_;
    const auto now = RateLimit::Clock::now();
    if (refusal_log_.allow(now)) log_(reason);
    if (connection.error_replies.allow(now)) {
        // The reason may quote what the page sent, which need not be UTF-8.
        connection.send(Json{{"type", "error"}, {"message", reason}, {"refused", refused_}}
                            .dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

void LiveHost::report_refusals() {
    if (const std::size_t more = refusal_log_.take_left_out(); more > 0) {
        log_(std::to_string(more) + " more refused frames not shown one by one");
    }
}

// The recording follows one connection at a time; a later connection (a reloaded page) continues the
// file after a one-second gap, so that the file stays one valid session.
void LiveHost::record(const LiveConnection& connection, const orv_packet& packet) {
    if (!recording_.is_open()) return;
    const auto stop = [&](const std::string& what) {
        log_(settings_.record_path + ": recording stopped: frame time " + std::to_string(packet.timestamp_ms) +
             " ms moved after the recording's last frame (" + std::to_string(last_recorded_.timestamp_ms) +
             " ms) passes the largest " + what + "; the file holds every frame before it");
        recording_.close();
    };
    if (recorder_ == nullptr) {
        recorder_ = &connection;
        if (recorded_any_) {
            // A later page's times move past the earlier page's. Where that would pass the largest time
            // stamp or sequence number the recording ends (every line so far stays a valid session)
            // instead of wrapping round. Times are 0 or more, so last - packet cannot overflow.
            const std::int64_t step = last_recorded_.timestamp_ms - packet.timestamp_ms;
            if (__builtin_add_overflow(step, std::int64_t{1000}, &time_shift_)) return stop("time stamp");
            if (last_recorded_.sequence == UINT64_MAX) return stop("sequence number");
            sequence_shift_ = last_recorded_.sequence + 1 - packet.sequence;
        }
    }
    if (recorder_ != &connection) return;
    orv_packet shifted = packet;
    if (__builtin_add_overflow(packet.timestamp_ms, time_shift_, &shifted.timestamp_ms)) return stop("time stamp");
    shifted.sequence += sequence_shift_;
    recording_ << format_frame(shifted, recorded_any_ ? last_recorded_.sequence : 0) << '\n';
    recording_.flush();
    last_recorded_ = shifted;
    recorded_any_ = true;
    if (!recording_) {
        log_(settings_.record_path + ": cannot write session file: " + std::strerror(errno) + "; recording stopped");
        recording_.close();
    }
}

}  // namespace orv::host
