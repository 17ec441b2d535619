#include "host/live/protocol.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/schema.hpp"
#include "host/driver/explain.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/keys/key_map.hpp"
#include "host/live/tracker_need.hpp"
#include "host/session/session.hpp"
#include "input/landmark.hpp"

namespace orv::host {

using Json = nlohmann::ordered_json;

namespace {

// A grid as the page draws it: its size in cells and the affine map from a grid point (gx, gy) to the
// normalised image point (x0 + gx * xx + gy * yx, y0 + gx * xy + gy * yy), so that the page knows nothing
// of how the library places its grid.
Json grid_json(const Grid& grid, float aspect) {
    if (!grid.valid || !(aspect > 0.0f)) return nullptr;
    const Vec2 at = grid.metric({0.0f, 0.0f});
    const Vec2 x = grid.metric({1.0f, 0.0f});
    const Vec2 y = grid.metric({0.0f, 1.0f});
    return Json{{"columns", grid_columns},
                {"rows", grid_rows},
                {"to_image", {at.x / aspect, at.y, (x.x - at.x) / aspect, x.y - at.y, (y.x - at.x) / aspect, y.y - at.y}}};
}

std::string_view type_name(ConstraintType type) {
    return schema::text_of(schema::constraint_type_texts, type, "required");
}

// The cells of the step an input waits on, in the grid the page draws: a mirrored attempt sees the body
// flipped about the grid's middle column, so its cells are flipped back, and its landmarks swap sides.
Json waited_cells(const Motion& motion, const InputView& view) {
    Json cells = Json::array();
    if (motion.steps.empty()) return cells;
    const Step& step = motion.steps[std::min(view.step, motion.steps.size() - 1)];
    for (const SpatialConstraint& c : step.constraints) {
        const Cell cell = view.mirrored ? schema::mirrored_cell(c.cell) : c.cell;
        const std::int32_t landmark = view.mirrored ? mirrored_landmark(c.landmark) : c.landmark;
        cells.push_back(Json{{"cell", {cell.x, cell.y, cell.width, cell.height}},
                             {"landmark", std::string(landmark_name(landmark))},
                             {"type", type_name(c.type)}});
    }
    return cells;
}

// What the studio tunes of an input: its timings, mirror and action mode, and each step's hold time and
// cells (as configured, not mirrored), in the grid it is evaluated in.
void add_tuning(Json& input, const Motion& motion) {
    input["max_duration_ms"] = motion.max_duration_ms;
    input["cooldown_ms"] = motion.cooldown_ms;
    input["mirror"] = motion.mirror;
    input["action_mode"] = schema::text_of(schema::action_mode_texts, motion.action_mode);
    input["grid"] = motion.space == CoordinateSpace::body ? "live" : "calibrated";
    Json steps = Json::array();
    for (const Step& step : motion.steps) {
        Json cells = Json::array();
        for (const SpatialConstraint& c : step.constraints) {
            cells.push_back(Json{{"id", c.id},
                                 {"cell", {c.cell.x, c.cell.y, c.cell.width, c.cell.height}},
                                 {"landmark", std::string(landmark_name(c.landmark))},
                                 {"type", type_name(c.type)}});
        }
        steps.push_back(Json{{"id", step.id}, {"hold_ms", step.hold_ms}, {"cells", std::move(cells)}});
    }
    input["steps"] = std::move(steps);
}

// The ranges of what the studio tunes, from the schema, for the page's fields and handles.
Json tuning_limits() {
    const auto range = [](const schema::IntegerField& field) { return Json{field.minimum, field.maximum}; };
    return Json{{"max_duration_ms", range(schema::max_duration_ms)},
                {"cooldown_ms", range(schema::cooldown_ms)},
                {"hold_ms", range(schema::step_hold_ms)},
                {"cell_place", range(schema::cell_place)},
                {"cell_size", range(schema::cell_size)},
                {"action_modes", schema::action_mode_texts}};

}

// The regions an input waits on, in the grid the page draws for it, and where each landmark is in the
// image (null while it is not seen).
Json targets_json(const std::vector<WaitedRegion>& regions) {
    Json targets = Json::array();
    for (const WaitedRegion& r : regions) {
        targets.push_back(Json{{"landmark", std::string(landmark_name(r.landmark))},
                               {"cell", {r.cell.x, r.cell.y, r.cell.width, r.cell.height}},
                               {"leave", r.leave},
                               {"at", r.seen ? Json{r.image.x, r.image.y} : Json(nullptr)},
                               {"inside", r.inside}});
    }
    return targets;
}

// What hello and config share: the file, the inputs in use (none while it is refused) and the refusal.
Json configuration_json(std::string_view type, const ConfigurationState& state) {
    Json inputs = Json::array();
    if (state.configuration != nullptr) {
        for (const Motion& m : state.configuration->inputs) {
            const std::string keys = keyboard_label(m.keyboard);
            inputs.push_back(Json{{"id", m.id}, {"name", m.name}, {"action", m.action},
                                  {"keys", keys.empty() ? Json(nullptr) : Json(keys)}});
            add_tuning(inputs.back(), m);
        }
    }
    Json message{{"type", type}, {"config", state.path}, {"inputs", std::move(inputs)},
                 {"error", state.configuration != nullptr ? Json(nullptr) : Json(state.error)},
                 {"undo", state.undo},
                 {"redo", state.redo}};
    // What the page's tracker must deliver for this configuration; null while it is refused (the page
    // keeps the tracker it runs).
    if (state.configuration != nullptr) {
        const TrackerNeed need = tracker_need(*state.configuration);
        message["needs"] = Json{{"hands", need.hands}, {"reasons", need.reasons}};
    } else {
        message["needs"] = nullptr;
    }
    return message;
}

// The library's message and a frame's text may quote bytes that need not be UTF-8.
std::string text(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

namespace {

// Where the pointer stands, frozen or not and why, and how far a dwell click has come.
Json pointer_json(const PointerState* pointer) {
    if (pointer == nullptr) return nullptr;
    return Json{{"placed", pointer->placed},
                {"x", pointer->x},
                {"y", pointer->y},
                {"frozen", pointer->frozen},
                {"why", pointer->why},
                {"dwell", pointer->dwell_progress}};
}

}  // namespace

std::string hello_message(const ConfigurationState& state, const PageSetup& setup) {
    Json message = configuration_json("hello", state);
    message["video"] = setup.video_frames != nullptr ? Json{{"url", "video"}, {"frames_ms", *setup.video_frames}} : Json(nullptr);
    message["keys"] = setup.keys.empty() ? Json(nullptr) : Json(setup.keys);
    message["limits"] = tuning_limits();
    return text(message);
}

std::string config_message(const ConfigurationState& state) { return text(configuration_json("config", state)); }

std::string frame_answer(const FrameReport& report, const Driver& driver, std::int64_t server_us, bool keys,
                         const PointerState* pointer) {
    const Engine& engine = driver.engine();
    const Configuration& configuration = driver.configuration();
    Json events = Json::array();
    for (const DriverEvent& e : report.events) events.push_back(Json{{"id", e.id}, {"action", e.action}});
    Json controls = Json::array();
    for (std::uint32_t c = 0; c < 3; ++c) {
        if ((report.controls >> c & 1u) != 0) controls.push_back(control_names[c]);
    }
    const Frame& frame = report.frame != nullptr ? *report.frame : driver.tracker().frame();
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
            // The same in a person's words, and the regions it waits on where the person stands.
            const std::vector<WaitedRegion> regions = waited_regions(engine, i, report.explanations[i], frame);
            waits.back()["words"] = plain_words(engine, i, report.explanations[i], regions);
            waits.back()["targets"] = targets_json(regions);
        }
    }
    const float aspect = driver.tracker().frame().aspect;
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
                {"advice", framing_advice(report.tracking_state)},
                {"outside", report.tracking_state.state == TrackingState::no_body ? Json::array()
                                                                                 : Json(outside_names(report.tracking_state.outside))},
                {"events", std::move(events)},
                {"controls", std::move(controls)},
                {"active", std::move(active)},
                {"grid", grid_json(engine.grid_view().live, aspect)},
                {"calibration_grid", grid_json(engine.grid_view().calibrated, aspect)},
                {"waits", std::move(waits)},
                {"hands", std::move(hands)},
                {"keys", keys},
                {"pointer", pointer_json(pointer)},
                {"server_us", server_us},
                {"error", nullptr},
                {"not_counted", report.tracking_state.not_counted.empty()
                                    ? Json(nullptr)
                                    : Json(std::string(report.tracking_state.not_counted))}}
        .dump();
}

std::string refused_frame_answer(const orv_packet& packet, std::string_view error, std::int64_t server_us, bool keys) {
    return text(Json{{"type", "frame"},
                     {"t_ms", packet.timestamp_ms},
                     {"accepted", false},
                     {"tracked", false},
                     {"calibrated", false},
                     {"progress", 0},
                     {"tracking", "no_configuration"},
                     {"advice", ""},
                     {"outside", Json::array()},
                     {"events", Json::array()},
                     {"controls", Json::array()},
                     {"active", Json::array()},
                     {"grid", nullptr},
                     {"calibration_grid", nullptr},
                     {"waits", Json::array()},
                     {"hands", {nullptr, nullptr}},
                     {"keys", keys},
                     {"pointer", nullptr},
                     {"server_us", server_us},
                     {"error", error},
                     {"not_counted", nullptr}});
}

std::string error_message(std::string_view reason, std::size_t refused) {
    return text(Json{{"type", "error"}, {"message", reason}, {"refused", refused}});
}

std::string recording_message(std::string_view state, std::string_view input, std::string_view session,
                              std::string_view message) {
    const auto or_null = [](std::string_view value) { return value.empty() ? Json(nullptr) : Json(std::string(value)); };
    return text(Json{{"type", "recording"}, {"state", std::string(state)}, {"input", or_null(input)},
                     {"session", or_null(session)}, {"message", or_null(message)}});
}

std::string save_message(std::string_view state, std::string_view message) {
    return text(Json{{"type", "save"}, {"state", std::string(state)}, {"message", message.empty() ? Json(nullptr) : Json(std::string(message))}});
}

std::string binding_message(std::string_view state, std::string_view input, std::string_view keys,
                            std::string_view message) {
    const auto or_null = [](std::string_view value) { return value.empty() ? Json(nullptr) : Json(std::string(value)); };
    return text(Json{{"type", "binding"}, {"state", std::string(state)}, {"input", std::string(input)},
                     {"keys", or_null(keys)}, {"message", or_null(message)}});
}

std::string keyboard_label(const std::vector<KeyboardAction>& actions) {
    std::string label;
    for (const KeyboardAction& action : actions) {
        if (!label.empty()) label += ", ";
        if (action.type == KeyboardActionType::text) {
            label += "text " + Json(action.text).dump(-1, ' ', false, Json::error_handler_t::replace);
            continue;
        }
        for (std::size_t k = 0; k < action.keys.size(); ++k) {
            const KeyInfo* info = key_info(action.keys[k]);
            if (k > 0) label += '+';
            label += info != nullptr ? std::string(info->name) : "key " + std::to_string(action.keys[k]);
        }
    }
    return label;
}

std::string checks_message(const std::vector<CheckRow>& rows) {
    Json list = Json::array();
    for (const CheckRow& row : rows) {
        list.push_back(Json{{"recording", row.recording},
                            {"input", row.input.empty() ? Json(nullptr) : Json(row.input)},
                            {"fired", row.fired},
                            {"conflicts", row.conflicts},
                            {"pass", row.pass},
                            {"verdict", row.verdict}});
    }
    return text(Json{{"type", "checks"}, {"rows", std::move(list)}});
}

KeyRequest read_key_request(std::string_view text) {
    Json message;
    try {
        message = Json::parse(text);
    } catch (const Json::exception& e) {
        throw SessionError(std::string("invalid command: ") + e.what());
    }
    if (!message.is_object() || message.value("type", Json()) != "bind") throw SessionError("not a bind command");
    KeyRequest request;
    const auto string_field = [&message](const char* name) {
        if (!message.contains(name) || !message[name].is_string()) {
            throw SessionError(std::string("a bind command's \"") + name + "\" must be a string");
        }
        return message[name].get<std::string>();
    };
    request.input = string_field("input");
    if (message.contains("text")) {
        if (message.size() != 3) throw SessionError("a bind command holds its type, input and text or key alone");
        request.text = string_field("text");
        request.is_text = true;
        return request;
    }
    if (message.size() != 7) throw SessionError("a bind command holds its type, input, code, control, alt, shift and meta");
    request.code = string_field("code");
    bool* flags[] = {&request.control, &request.alt, &request.shift, &request.meta};
    const char* names[] = {"control", "alt", "shift", "meta"};
    for (int i = 0; i < 4; ++i) {
        if (!message.contains(names[i]) || !message[names[i]].is_boolean()) {
            throw SessionError(std::string("a bind command's \"") + names[i] + "\" must be true or false");
        }
        *flags[i] = message[names[i]].get<bool>();
    }
    return request;
}

TuneRequest read_tune_request(std::string_view text) {
    Json message;
    try {
        message = Json::parse(text);
    } catch (const Json::exception& e) {
        throw SessionError(std::string("invalid command: ") + e.what());
    }
    if (!message.is_object() || message.value("type", Json()) != "tune") throw SessionError("not a tune command");
    TuneRequest request;
    if (!message.contains("input") || !message["input"].is_string()) throw SessionError("a tune command's \"input\" must be a string");
    request.input = message["input"].get<std::string>();
    const Json field = message.value("field", Json());
    if (!field.is_string() || std::find(tune_fields.begin(), tune_fields.end(), field.get<std::string>()) == tune_fields.end()) {
        std::string names;
        for (const std::string_view name : tune_fields) names += (names.empty() ? "" : ", ") + std::string(name);
        throw SessionError("a tune command's \"field\" must be one of " + names);
    }
    request.field = field.get<std::string>();
    const auto index = [&message](const char* name) -> std::optional<std::size_t> {
        if (!message.contains(name)) return std::nullopt;
        if (!message[name].is_number_unsigned()) throw SessionError(std::string("a tune command's \"") + name + "\" must be a count from 0");
        return message[name].get<std::size_t>();
    };
    request.step = index("step");
    request.constraint = index("constraint");
    const bool of_step = request.field == "hold_ms" || request.field == "cell";
    if (of_step != request.step.has_value()) {
        throw SessionError(of_step ? "a tune command of " + request.field + " names its step"
                                   : "a tune command of " + request.field + " names no step");
    }
    if ((request.field == "cell") != request.constraint.has_value()) {
        throw SessionError(request.field == "cell" ? "a tune command of a cell names its constraint" : "only a cell names a constraint");
    }
    if (!message.contains("value")) throw SessionError("a tune command holds a \"value\"");
    const Json& value = message["value"];
    // The kind of each field's value; its range is the library's to check.
    bool kind = value.is_number_integer();
    if (request.field == "mirror") kind = value.is_boolean();
    if (request.field == "action_mode") kind = value.is_string();
    if (request.field == "cell") {
        kind = value.is_array() && value.size() == 4 &&
               std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number_integer(); });
    }
    if (!kind) {
        throw SessionError("a tune command's value of " + request.field + " must be " +
                           (request.field == "mirror"        ? "true or false"
                            : request.field == "action_mode" ? "a string"
                            : request.field == "cell"        ? "four integers [x, y, width, height]"
                                                             : "an integer"));
    }
    request.value = value.dump();
    if (message.size() != 4 + (request.step ? 1u : 0u) + (request.constraint ? 1u : 0u)) {
        throw SessionError("a tune command holds its type, input, field, value and, for a step's field, the step (and constraint) alone");
    }
    return request;
}

std::string tune_message(std::string_view state, const TuneRequest& request, std::string_view message) {
    const auto or_null = [](const std::optional<std::size_t>& index) { return index ? Json(*index) : Json(nullptr); };
    return text(Json{{"type", "tune"},
                     {"state", state},
                     {"input", request.input},
                     {"field", request.field},
                     {"step", or_null(request.step)},
                     {"constraint", or_null(request.constraint)},
                     {"message", message.empty() ? Json(nullptr) : Json(message)}});
}

std::string profile_message(std::string_view profile, std::string_view program, std::string_view configuration,
                            std::string_view why) {
    return text(Json{{"type", "profile"},
                     {"profile", profile},
                     {"program", program.empty() ? Json(nullptr) : Json(program)},
                     {"configuration", configuration},
                     {"why", why}});
}

std::string picture_message(std::string_view input, std::string_view svg) {
    return text(Json{{"type", "picture"}, {"input", input}, {"svg", svg}});
}

PageCommand read_page_command(std::string_view text) {
    // Frames are session lines, whose first key is a time: only commands begin with "type".
    if (!text.starts_with("{\"type\"")) return PageCommand::none;
    Json message;
    try {
        message = Json::parse(text);
    } catch (const Json::exception& e) {
        throw SessionError(std::string("invalid command: ") + e.what());
    }
    const Json* type = message.contains("type") ? &message["type"] : nullptr;
    if (type != nullptr && *type == "bind") return PageCommand::bind;  // its fields: read_key_request
    if (type != nullptr && *type == "tune") return PageCommand::tune;  // its fields: read_tune_request
    if (message.size() != 1) throw SessionError("a command holds its type alone");
    if (type != nullptr && *type == "record") return PageCommand::record;
    if (type != nullptr && *type == "lookalike") return PageCommand::lookalike;
    if (type != nullptr && *type == "stop") return PageCommand::stop;
    if (type != nullptr && *type == "save") return PageCommand::save;
    if (type != nullptr && *type == "reload") return PageCommand::reload;
    if (type != nullptr && *type == "undo") return PageCommand::undo;
    if (type != nullptr && *type == "redo") return PageCommand::redo;
    throw SessionError("unknown command " + (type != nullptr ? type->dump() : std::string("without a type")));
}

orv_packet read_page_frame(std::string_view text, const orv_packet* previous, std::uint32_t* fused) {
    return parse_frame(text, previous, fused);
}

}  // namespace orv::host
