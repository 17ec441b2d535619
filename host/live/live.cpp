#include "host/live/live.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/native_path.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/keys/browser_key.hpp"
#include "host/keys/keyboard_performer.hpp"
#include "host/record/record.hpp"
#include "input/keyboard.hpp"
#include "host/session/output_file.hpp"
#include "host/session/input_file.hpp"
#include "host/session/new_file.hpp"
#include "input/landmark.hpp"
#include "host/live/tracker_need.hpp"
#include "host/pictures/configuration_picture.hpp"
#include "host/session/printable.hpp"
#include "host/session/session.hpp"

namespace orv::host {

namespace {

std::int64_t microseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

class LiveConnection : public SocketConnection {
public:
    LiveConnection(LiveHost& host, SocketSend send) : host_(host), send_(std::move(send)), page_(++host.pages_) {
        host_.connections_.insert(this);
        adopt();
        if (host_.listener_ != nullptr) host_.listener_->page_opened(page_);
    }
    ~LiveConnection() override {
        host_.connections_.erase(this);
        if (host_.take_page_ == page_) host_.end_take();
        if (host_.recording_) host_.recording_->end(page_);
        if (host_.listener_ != nullptr) host_.listener_->page_closed(page_);
    }
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;

    void on_message(std::string_view text) override {
        const auto start = std::chrono::steady_clock::now();
        ++received_;
        try {
            if (const PageCommand command = read_page_command(text); command != PageCommand::none) {
                if (command == PageCommand::record) host_.begin_take(page_);
                if (command == PageCommand::lookalike) host_.begin_take(page_, true);
                if (command == PageCommand::stop) host_.end_take();
                if (command == PageCommand::save) host_.save();
                if (command == PageCommand::reload) host_.reload();
                if (command == PageCommand::bind) host_.bind_keys(read_key_request(text));
                if (command == PageCommand::tune) host_.tune(read_tune_request(text));
                if (command == PageCommand::undo) host_.undo();
                if (command == PageCommand::redo) host_.redo();
                return;
            }
        } catch (const SessionError& e) {
            host_.refuse(*this, "message " + std::to_string(received_) + " refused: " + e.what());
            return;
        }
        orv_packet packet;
        std::uint32_t fused = 0;
        try {
            packet = read_page_frame(text, previous_ ? &*previous_ : nullptr, &fused);
        } catch (const std::exception& e) {
            // A frame the reader cannot take, for whatever reason, is refused; it never ends the server.
            host_.refuse(*this, "frame " + std::to_string(received_) + " refused: " + e.what());
            return;
        }
        if (!driver_) {
            // No valid configuration: the frame is still taken (and recorded); nothing is recognised.
            previous_ = packet;
            host_.record(page_, packet, fused);
            host_.take(page_, packet);
            ++host_.frames_;
            send_(refused_frame_answer(packet, host_.config_error_, microseconds_since(start),
                                       host_.listener_ != nullptr && host_.listener_->presses_keys(page_)));
            return;
        }
        try {
            const FrameReport& report = driver_->feed(packet);
            previous_ = packet;
            host_.record(page_, packet, fused);
            host_.take(page_, packet);
            ++host_.frames_;
            if (host_.listener_ != nullptr) host_.listener_->page_frame(page_, report, *driver_);
            send_(frame_answer(report, *driver_, microseconds_since(start),
                               host_.listener_ != nullptr && host_.listener_->presses_keys(page_),
                               host_.listener_ != nullptr ? host_.listener_->pointer_state(page_) : nullptr));
            if ((report.controls & record_toggle_fired) != 0) {
                if (host_.taking()) {
                    host_.end_take();
                } else {
                    host_.begin_take(page_);
                }
            }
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

// What the studio records of a take: the head and both wrists, which every movement of the examples moves.
const std::vector<std::string> take_landmarks = {"nose", "left_wrist", "right_wrist"};
// A take ends by itself after two minutes of frames at 30 a second.
constexpr std::size_t max_take_frames = 3600;
// The changes that can be undone, the oldest forgotten first.
constexpr std::size_t max_history = 200;

std::int64_t file_stamp(const std::string& path, std::uintmax_t& size) {
    std::error_code ec;
    const std::filesystem::path file = format::path_from_utf8(path);
    const auto time = std::filesystem::last_write_time(file, ec);
    size = ec ? 0 : std::filesystem::file_size(file, ec);
    if (ec) return -1;
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}

bool missing(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(format::path_from_utf8(path), ec) && !ec;
}

}  // namespace

std::string live_configuration_text(const std::string& path) {
    if (missing(path)) return serialize_configuration(Configuration{});
    return configuration_text(path);
}

LiveHost::LiveHost(LiveSettings settings) : settings_(std::move(settings)) {
    log_ = [](const std::string& line) { std::cerr << "orv live: " << printable(line) << std::endl; };
    config_stamp_ = file_stamp(settings_.config_path, config_size_);
    new_file_ = missing(settings_.config_path);
    config_text_ = live_configuration_text(settings_.config_path);
    if (new_file_) log_(settings_.config_path + " does not exist yet: no inputs until one is recorded; nothing is written until it is saved");
    try {
        probe_.emplace(settings_.config_path, config_text_);
        on_disk_ = probe_->configuration();
    } catch (const std::exception& e) {
        config_error_ = e.what();
        log_(config_error_);
    }
    if (!settings_.record_path.empty()) {
        recording_.emplace(settings_.record_path, settings_.config_path, settings_.record_append);
    }
}

LiveHost::~LiveHost() = default;

std::unique_ptr<SocketConnection> LiveHost::open(SocketSend send) {
    auto connection = std::make_unique<LiveConnection>(*this, std::move(send));
    connection->send(hello_message(configuration_state(), {settings_.video ? &settings_.video_frames : nullptr, settings_.keys}));
    // The check table, when there are recordings to check.
    if (configuration() != nullptr && !check_recordings(settings_.config_path, config_text_, *configuration()).empty()) {
        connection->send(checks());
    }
    return connection;
}

ConfigurationState LiveHost::configuration_state() const {
    return {settings_.config_path, configuration(), config_error_, undo_.size(), redo_.size()};
}

bool LiveHost::poll_configuration() {
    std::uintmax_t size = 0;
    const std::int64_t stamp = file_stamp(settings_.config_path, size);
    if (!read_again_ && stamp == config_stamp_ && size == config_size_) return false;
    if (unsaved_) {
        // Recorded inputs are not dropped for the file's version; the page chooses (save refuses it now).
        if (!changed_on_disk_) {
            changed_on_disk_ = true;
            log_(settings_.config_path + " changed on disk; the recorded inputs are kept until saved or reloaded");
            tell_pages(save_message("changed", settings_.config_path + " changed on disk since it was loaded"));
        }
        return false;
    }
    new_file_ = false;
    changed_on_disk_ = false;
    std::optional<Configuration> before;
    if (configuration() != nullptr) before = *configuration();
    try {
        config_text_ = configuration_text(settings_.config_path);
        probe_.emplace(settings_.config_path, config_text_);
        config_error_.clear();
        // The file as saved from memory keeps what can be undone; any other configuration forgets it.
        if (!before || !(*before == probe_->configuration())) forget_history();
        loaded_from_file();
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
        forget_history();
    } catch (const std::exception& e) {
        config_error_ = e.what();
        log_(config_error_);
        forget_history();
    }
    // The time and size of the file that was read (or refused for what it is).
    config_stamp_ = stamp;
    config_size_ = size;
    read_again_ = false;
    for (LiveConnection* connection : connections_) {
        connection->adopt();
        connection->send(config_message(configuration_state()));
    }
    if (listener_ != nullptr) listener_->configuration_changed(configuration());
    return true;
}

bool LiveHost::use_file(const std::string& path, const std::string& message) {
    if (path == settings_.config_path) {
        held_for_.clear();
        return false;
    }
    if (unsaved_ || taking()) {
        if (held_for_ != path) {
            held_for_ = path;
            log_("stays on " + settings_.config_path + " instead of " + path + ": " +
                 (taking() ? "a recording runs" : "recorded inputs are not saved") + " (save or reload first)");
        }
        return false;
    }
    held_for_.clear();
    log_("now " + path);
    settings_.config_path = path;
    changed_on_disk_ = false;
    read_again_ = true;  // whatever its time and size, it is read now
    tell_pages(message);
    poll_configuration();
    return true;
}

const Configuration* LiveHost::configuration() const noexcept {
    return probe_ && config_error_.empty() ? &probe_->configuration() : nullptr;
}

void LiveHost::tell_pages(const std::string& message) {
    for (LiveConnection* connection : connections_) connection->send(message);
}

// Every page and the listener take this configuration, which the library accepted, as if the file had
// changed to it.
void LiveHost::use_configuration(std::string text) {
    config_text_ = std::move(text);
    probe_.emplace(settings_.config_path, config_text_);
    config_error_.clear();
    for (LiveConnection* connection : connections_) {
        connection->adopt();
        connection->send(config_message(configuration_state()));
    }
    if (listener_ != nullptr) listener_->configuration_changed(configuration());
}

void LiveHost::change_configuration(std::string text) {
    undo_.push_back(config_text_);
    if (undo_.size() > max_history) undo_.erase(undo_.begin());
    redo_.clear();
    use_configuration(std::move(text));
}

void LiveHost::loaded_from_file() { on_disk_ = configuration() != nullptr ? *configuration() : Configuration{}; }

void LiveHost::forget_history() {
    undo_.clear();
    redo_.clear();
}

bool LiveHost::tune(const TuneRequest& request) {
    const std::string what = request.field + " of " + request.input;
    const auto refused = [this, &request, &what](const std::string& why) {
        log_(what + " not set: " + why);
        tell_pages(tune_message("refused", request, why));
        return false;
    };
    if (configuration() == nullptr) return refused("the configuration is refused; mend it first");
    const std::vector<Motion>& inputs = configuration()->inputs;
    const auto input = std::find_if(inputs.begin(), inputs.end(), [&request](const Motion& m) { return m.id == request.input; });
    if (input == inputs.end()) return refused("there is no input " + request.input);
    if (request.step && *request.step >= input->steps.size()) {
        return refused(request.input + " has no step " + std::to_string(*request.step));
    }
    if (request.constraint && *request.constraint >= input->steps[*request.step].constraints.size()) {
        return refused("step " + input->steps[*request.step].id + " of " + request.input + " has no constraint " +
                       std::to_string(*request.constraint));
    }
    try {
        // The value goes into the document as the page sent it, so that the library reads and checks it
        // as it would in the file, with the same refusals.
        nlohmann::ordered_json document = nlohmann::ordered_json::parse(recorded_document(*configuration()));
        nlohmann::ordered_json& edited = document["inputs"][static_cast<std::size_t>(input - inputs.begin())];
        const nlohmann::ordered_json value = nlohmann::ordered_json::parse(request.value);
        if (request.field == "hold_ms") {
            edited["steps"][*request.step]["hold_ms"] = value;
        } else if (request.field == "cell") {
            edited["steps"][*request.step]["constraints"][*request.constraint]["cell"] = value;
        } else {
            edited[request.field] = value;
        }
        const Driver check(settings_.config_path, document.dump());
        if (!(check.configuration() == *configuration())) change_configuration(recorded_document(check.configuration()));
    } catch (const std::exception& e) {
        return refused(e.what());  // the configuration in use stays as it was
    }
    unsaved_ = !(*configuration() == on_disk_);
    log_(what + " set to " + request.value);
    tell_pages(checks());
    tell_pages(tune_message("applied", request, ""));
    return true;
}

bool LiveHost::undo() {
    if (undo_.empty()) return false;
    redo_.push_back(config_text_);
    std::string text = std::move(undo_.back());
    undo_.pop_back();
    use_configuration(std::move(text));
    unsaved_ = !(*configuration() == on_disk_);
    log_("undone");
    tell_pages(checks());
    return true;
}

bool LiveHost::redo() {
    if (redo_.empty()) return false;
    undo_.push_back(config_text_);
    std::string text = std::move(redo_.back());
    redo_.pop_back();
    use_configuration(std::move(text));
    unsaved_ = !(*configuration() == on_disk_);
    log_("redone");
    tell_pages(checks());
    return true;

}

// The input as `orv draw` draws it from the configuration now in use; a picture that cannot be drawn
// costs the pages their picture, not the input.
void LiveHost::tell_picture() {
    if (configuration() == nullptr) return;
    try {
        tell_pages(picture_message(pictured_, draw_configuration(*configuration(), pictured_)));
    } catch (const std::exception& e) {
        log_("no picture of " + pictured_ + ": " + e.what());
    }
}

std::string LiveHost::checks() const {
    if (configuration() == nullptr) return checks_message({});
    return checks_message(check_recordings(settings_.config_path, config_text_, *configuration()));
}

void LiveHost::begin_take(std::uint64_t page, bool lookalike) {
    if (taking()) return;
    take_page_ = page;
    take_lookalike_ = lookalike;
    take_.clear();
    take_.reserve(max_take_frames);  // no allocation per frame while recording
    tell_pages(recording_message("recording", "", "", ""));
}

void LiveHost::take(std::uint64_t page, const orv_packet& packet) {
    if (page != take_page_) return;
    take_.push_back(packet);
    if (take_.size() == max_take_frames) end_take();
}

void LiveHost::end_take() {
    if (!taking()) return;
    take_page_ = 0;
    const auto fail = [this](const std::string& why) {
        log_("recording failed: " + why);
        tell_pages(recording_message("failed", "", "", why));
    };
    if (configuration() == nullptr) return fail("the configuration is refused; mend it first");
    Configuration configuration = *this->configuration();
    const std::filesystem::path folder = format::path_from_utf8(settings_.config_path + ".sessions");
    // The first movement_N (lookalike_N) that is neither an input nor a kept recording.
    const bool lookalike = take_lookalike_;
    std::string id;
    for (int n = 1; id.empty(); ++n) {
        const std::string name = (lookalike ? "lookalike_" : "movement_") + std::to_string(n);
        const bool used = std::any_of(configuration.inputs.begin(), configuration.inputs.end(),
                                      [&name](const Motion& input) { return input.id == name; });
        std::error_code ec;
        if (!used && !std::filesystem::exists(folder / (name + ".jsonl"), ec)) id = name;
    }
    Session session;
    session.frames.reserve(take_.size());
    for (const orv_packet& packet : take_) session.frames.push_back({packet, 0});
    take_ = {};
    RecordResult result;
    try {
        if (session.frames.empty()) throw std::runtime_error("no frames were recorded");
        std::string text;
        if (!lookalike) {
            result = orv::host::record(session, take_landmarks, id, default_record_settings());
            if (configuration.inputs.size() >= 64) throw std::runtime_error("the configuration holds 64 inputs already");
            configuration.inputs.push_back(std::move(result.configuration.inputs.front()));
            text = recorded_document(configuration);
            const Driver check(settings_.config_path, text);  // the library's own check, before anything is written
        }
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        if (ec) throw std::runtime_error(settings_.config_path + ".sessions: " + ec.message());
        const std::string file = settings_.config_path + ".sessions/" + id + ".jsonl";
        SessionWriter writer(file, settings_.config_path, false);
        for (const SessionFrame& frame : session.frames) {
            if (const std::string stopped = writer.write(1, frame.packet); !stopped.empty()) throw std::runtime_error(stopped);
        }
        writer.end(1);
        // The check table with the new recording, before the pages hear of it.
        tell_pages(lookalike ? checks() : checks_message(check_recordings(settings_.config_path, text, configuration)));
        if (!lookalike) change_configuration(text);
        if (lookalike) {
            log_("recorded look-alike " + id + " from " + std::to_string(session.frames.size()) + " frames, kept as " + file);
            tell_pages(recording_message("added", "", file, ""));
        } else {
            unsaved_ = true;
            log_("recorded input " + id + " from " + std::to_string(session.frames.size()) + " frames, kept as " + file);
            tell_pages(recording_message("added", id, file, ""));
            pictured_ = id;
            tell_picture();
        }
    } catch (const std::exception& e) {
        fail(e.what());  // the configuration in use stays as it was
    }
}

bool LiveHost::save() {
    const std::string& path = settings_.config_path;
    const auto refused = [this](const std::string& why) {
        log_("not saved: " + why);
        tell_pages(save_message("refused", why));
        return false;
    };
    if (configuration() == nullptr) return refused("the configuration is refused: there is nothing to save");
    std::uintmax_t size = 0;
    if (changed_on_disk_ || file_stamp(path, size) != config_stamp_ || size != config_size_) {
        return refused(path + " changed on disk since it was loaded: Reload takes it (dropping what was not saved)");
    }
    try {
        if (!missing(path)) write_output_file(path + ".bak", "backup", configuration_text(path));
        save_configuration(*configuration(), format::path_from_utf8(path));
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    unsaved_ = false;
    log_("saved " + path);
    tell_pages(checks());  // of the configuration as saved, which is the one in use
    tell_pages(save_message("saved", path));
    poll_configuration();  // the file as saved is the one in use, as after any change of it
    return true;
}

bool LiveHost::bind_keys(const KeyRequest& request) {
    const auto refused = [this, &request](const std::string& why) {
        log_("keys of " + request.input + " not set: " + why);
        tell_pages(binding_message("refused", request.input, "", why));
        return false;
    };
    if (configuration() == nullptr) return refused("the configuration is refused; mend it first");
    Configuration configuration = *this->configuration();
    const auto input = std::find_if(configuration.inputs.begin(), configuration.inputs.end(),
                                    [&request](const Motion& m) { return m.id == request.input; });
    if (input == configuration.inputs.end()) return refused("there is no input " + request.input);
    KeyboardAction action;
    if (request.is_text) {
        if (request.text.empty()) return refused("the text is empty");
        action.type = KeyboardActionType::text;
        action.text = request.text;
    } else {
        const KeyInfo* key = browser_key(request.code);
        if (key == nullptr) return refused("the key " + request.code + " has no virtual-key code");
        // Modifiers first, in the order a person holds them, then the key pressed with them.
        const std::pair<bool, std::int32_t> modifiers[] = {{request.control, 17}, {request.alt, 18}, {request.shift, 16}, {request.meta, 91}};
        for (const auto& [held, code] : modifiers) {
            if (held && code != key->code) action.keys.push_back(code);
        }
        action.keys.push_back(key->code);
    }
    input->keyboard = {action};
    try {
        Configuration alone;
        alone.inputs.push_back(*input);
        refuse_system_shortcuts(alone);
        const std::string text = recorded_document(configuration);
        const Driver check(settings_.config_path, text);  // the library's own check, before it is used
        change_configuration(text);
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    unsaved_ = true;
    const std::string keys = keyboard_label(input->keyboard);
    log_("keys of " + request.input + ": " + keys);
    tell_pages(binding_message("bound", request.input, keys, ""));
    if (request.input == pictured_) tell_picture();  // its drawing names its keys
    return true;
}

void LiveHost::reload() {
    unsaved_ = false;
    changed_on_disk_ = false;
    forget_history();
    if (missing(settings_.config_path)) {
        // Still no file: back to the empty configuration it started from.
        new_file_ = true;
        config_stamp_ = file_stamp(settings_.config_path, config_size_);
        use_configuration(live_configuration_text(settings_.config_path));
        loaded_from_file();
        return;
    }
    config_stamp_ = -2;  // differs from any file's, and from a missing one's
    poll_configuration();
}

void LiveHost::refuse(LiveConnection& connection, const std::string& reason) {
    ++refused_;
    const auto now = RateLimit::Clock::now();
    if (refusal_log_.allow(now)) log_(reason);
    if (connection.error_replies.allow(now)) {
        connection.send(error_message(reason, refused_));
    }
}

void LiveHost::report_refusals() {
    if (const std::size_t more = refusal_log_.take_left_out(); more > 0) {
        log_(std::to_string(more) + " more refused frames not shown one by one");
    }
}

// The recording follows one page at a time; a later page (a reloaded one) continues the file.
void LiveHost::record(std::uint64_t page, const orv_packet& packet, std::uint32_t fused) {
    if (!recording_) return;
    if (const std::string stopped = recording_->write(page, packet, fused); !stopped.empty()) log_(stopped);
}

}  // namespace orv::host
