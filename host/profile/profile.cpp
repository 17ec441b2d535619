#include "host/profile/profile.hpp"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/keys/key_output.hpp"
#include "host/session/input_file.hpp"
#include "input/landmark.hpp"

namespace orv::host {
namespace {

using Json = nlohmann::json;

// The hand landmarks by name, in the order of their indices.
constexpr const char* hand_landmarks[21] = {
    "wrist",          "thumb_cmc",         "thumb_mcp",         "thumb_ip",         "thumb_tip",
    "index_mcp",      "index_pip",         "index_dip",         "index_tip",        "middle_mcp",
    "middle_pip",     "middle_dip",        "middle_tip",        "ring_mcp",         "ring_pip",
    "ring_dip",       "ring_tip",          "pinky_mcp",         "pinky_pip",        "pinky_dip",
    "pinky_tip"};

// Refusals carry the file and the place in the document, as the configuration's do.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void refuse(const std::string& place, const std::string& message) const {
        throw std::runtime_error(path_ + ": " + (place.empty() ? "" : place + ": ") + message);
    }

    const Json& object(const Json& value, const std::string& place, std::initializer_list<const char*> known) const {
        if (!value.is_object()) refuse(place, "must be an object");
        for (const auto& [key, item] : value.items()) {
            bool found = false;
            for (const char* k : known) found = found || key == k;
            if (!found) refuse(place, "Unknown profile field: " + key);
        }
        return value;
    }
    double number(const Json& value, const std::string& place, double low, double high) const {
        if (!value.is_number()) refuse(place, "must be a number");
        const double x = value.get<double>();
        if (!std::isfinite(x) || x < low || x > high) {
            refuse(place, "must be between " + text(low) + " and " + text(high));
        }
        return x;
    }
    std::string string(const Json& value, const std::string& place) const {
        if (!value.is_string()) refuse(place, "must be a string");
        return value.get<std::string>();
    }
    bool boolean(const Json& value, const std::string& place) const {
        if (!value.is_boolean()) refuse(place, "must be true or false");
        return value.get<bool>();
    }
    const std::string& path() const noexcept { return path_; }

private:
    static std::string text(double x) {
        Json j = x;
        if (x == std::floor(x) && std::fabs(x) < 1e15) j = static_cast<std::int64_t>(x);
        return j.dump();
    }
    std::string path_;
};

Json parse(const Reader& reader, const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        std::string message = e.what();
        if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        reader.refuse("", message);
    }
}

// A file the profile names, relative to the profile's folder; names are UTF-8 on every system (a Windows
// path too).
std::string relative_to_profile(const Reader& reader, const std::string& name) {
    const auto utf8_path = [](const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); };
    const std::filesystem::path named = utf8_path(name);
    if (named.is_absolute()) return name;
    const std::u8string joined = (utf8_path(reader.path()).parent_path() / named).lexically_normal().u8string();
    return std::string(joined.begin(), joined.end());
}

std::string configuration_of(const Reader& reader, const Json& document) {
    reader.object(document, "", {"profile", "configuration", "keys", "pointer", "programs"});
    if (!document.contains("profile")) reader.refuse("", "a profile needs \"profile\": 1");
    if (document["profile"] != Json(1)) reader.refuse("profile", "must be 1 (the only version of profiles)");
    if (!document.contains("configuration")) reader.refuse("configuration", "missing: the configuration file to use");
    const std::string name = reader.string(document["configuration"], "configuration");
    if (name.empty()) reader.refuse("configuration", "must name a file");
    return relative_to_profile(reader, name);
}

std::vector<ProgramConfiguration> programs_of(const Reader& reader, const Json& value) {
    if (!value.is_array()) reader.refuse("programs", "must be a list");
    std::vector<ProgramConfiguration> programs;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string place = "programs[" + std::to_string(i) + "]";
        reader.object(value[i], place, {"class", "configuration"});
        if (!value[i].contains("class")) reader.refuse(place + ".class", "missing: the window class of the program");
        if (!value[i].contains("configuration")) {
            reader.refuse(place + ".configuration", "missing: the configuration file to use while it is focused");
        }
        ProgramConfiguration program;
        program.window_class = reader.string(value[i]["class"], place + ".class");
        if (program.window_class.empty()) reader.refuse(place + ".class", "must name a window class");
        for (const ProgramConfiguration& earlier : programs) {
            if (same_window_class(earlier.window_class, program.window_class)) {
                reader.refuse(place + ".class", program.window_class + " is listed twice");
            }
        }
        const std::string name = reader.string(value[i]["configuration"], place + ".configuration");
        if (name.empty()) reader.refuse(place + ".configuration", "must name a file");
        program.configuration_path = relative_to_profile(reader, name);
        programs.push_back(std::move(program));
    }
    return programs;
}

PointerButton button_of(const Reader& reader, const Json& value, const std::string& place, bool* twice) {
    const std::string name = reader.string(value, place);
    if (name == "left") return PointerButton::left;
    if (name == "right") return PointerButton::right;
    if (name == "middle") return PointerButton::middle;
    if (name == "double" && twice != nullptr) {
        *twice = true;
        return PointerButton::left;
    }
    reader.refuse(place, "Unknown option: " + name + (twice != nullptr ? " (allowed: left, right, middle, double)"
                                                                       : " (allowed: left, right, middle)"));
}

std::size_t input_of(const Reader& reader, const Configuration& configuration, const Json& value,
                     const std::string& place, std::string& id) {
    id = reader.string(value, place);
    for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
        if (configuration.inputs[i].id == id) return i;
    }
    reader.refuse(place, "no input \"" + id + "\" in the configuration");
}

PointerSource source_of(const Reader& reader, const Json& value) {
    const std::string place = "pointer.source";
    PointerSource source;
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        try {
            source.landmark = landmark_index(name);
        } catch (const std::exception&) {
            reader.refuse(place, "Unknown landmark: " + name);
        }
        return source;
    }
    reader.object(value, place, {"hand", "landmark"});
    if (!value.contains("hand") || !value.contains("landmark")) {
        reader.refuse(place, "must be a body landmark's name or {\"hand\": \"left\"|\"right\", \"landmark\": NAME}");
    }
    const std::string side = reader.string(value["hand"], place + ".hand");
    if (side != "left" && side != "right") reader.refuse(place + ".hand", "Unknown option: " + side + " (allowed: left, right)");
    source.hand = true;
    source.side = side == "left" ? 0 : 1;
    const std::string name = reader.string(value["landmark"], place + ".landmark");
    for (std::int32_t i = 0; i < 21; ++i) {
        if (name == hand_landmarks[i]) {
            source.landmark = i;
            return source;
        }
    }
    reader.refuse(place + ".landmark", "Unknown hand landmark: " + name);
}

PointerSettings pointer_of(const Reader& reader, const Json& value, const Configuration& configuration) {
    reader.object(value, "pointer",
                  {"source", "grid", "mapping", "area", "rest", "dead_zone", "speed", "curve", "filter", "clicks",
                   "scroll", "dwell", "pause"});
    PointerSettings settings;
    if (!value.contains("source")) reader.refuse("pointer.source", "missing: the landmark that moves the pointer");
    settings.source = source_of(reader, value["source"]);
    if (value.contains("grid")) {
        const std::string grid = reader.string(value["grid"], "pointer.grid");
        if (grid != "live" && grid != "calibrated") {
            reader.refuse("pointer.grid", "Unknown option: " + grid + " (allowed: live, calibrated)");
        }
        settings.calibrated_grid = grid == "calibrated";
    }
    if (value.contains("mapping")) {
        const std::string mapping = reader.string(value["mapping"], "pointer.mapping");
        if (mapping != "absolute" && mapping != "joystick") {
            reader.refuse("pointer.mapping", "Unknown option: " + mapping + " (allowed: absolute, joystick)");
        }
        settings.mapping = mapping == "joystick" ? PointerMapping::joystick : PointerMapping::absolute;
    }
    if (value.contains("area")) {
        const Json& area = value["area"];
        if (!area.is_array() || area.size() != 4) reader.refuse("pointer.area", "must be [left, top, right, bottom]");
        for (std::size_t i = 0; i < 4; ++i) {
            settings.area[i] = reader.number(area[i], "pointer.area[" + std::to_string(i) + "]", -100, 100);
        }
        if (settings.area[0] == settings.area[2] || settings.area[1] == settings.area[3]) {
            reader.refuse("pointer.area", "must have a width and a height");
        }
    }
    if (value.contains("rest")) {
        const Json& rest = value["rest"];
        if (!rest.is_array() || rest.size() != 2) reader.refuse("pointer.rest", "must be [x, y]");
        for (std::size_t i = 0; i < 2; ++i) {
            settings.rest[i] = reader.number(rest[i], "pointer.rest[" + std::to_string(i) + "]", -100, 100);
        }
    }
    if (value.contains("dead_zone")) settings.dead_zone = reader.number(value["dead_zone"], "pointer.dead_zone", 0, 10);
    if (value.contains("speed")) settings.speed = reader.number(value["speed"], "pointer.speed", 0.001, 100);
    if (value.contains("curve")) settings.curve = reader.number(value["curve"], "pointer.curve", 0.25, 4);
    if (value.contains("filter")) {
        const Json& filter = reader.object(value["filter"], "pointer.filter", {"min_cutoff", "beta", "derivative_cutoff"});
        OneEuroSettings& f = settings.filter;
        if (filter.contains("min_cutoff")) f.min_cutoff_hz = reader.number(filter["min_cutoff"], "pointer.filter.min_cutoff", 0.01, 100);
        if (filter.contains("beta")) f.beta = reader.number(filter["beta"], "pointer.filter.beta", 0, 100);
        if (filter.contains("derivative_cutoff")) {
            f.derivative_cutoff_hz = reader.number(filter["derivative_cutoff"], "pointer.filter.derivative_cutoff", 0.01, 100);
        }
    }
    if (value.contains("clicks")) {
        const Json& clicks = value["clicks"];
        if (!clicks.is_array()) reader.refuse("pointer.clicks", "must be a list");
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            const std::string place = "pointer.clicks[" + std::to_string(i) + "]";
            const Json& item = reader.object(clicks[i], place, {"input", "button", "hold"});
            if (!item.contains("input")) reader.refuse(place + ".input", "missing: the input whose event clicks");
            ClickBinding click;
            click.input = input_of(reader, configuration, item["input"], place + ".input", click.input_id);
            if (item.contains("button")) click.button = button_of(reader, item["button"], place + ".button", &click.twice);
            if (item.contains("hold")) click.hold = reader.boolean(item["hold"], place + ".hold");
            if (click.hold && click.twice) reader.refuse(place + ".hold", "a double click cannot be held");
            settings.clicks.push_back(std::move(click));
        }
    }
    if (value.contains("scroll")) {
        const Json& scrolls = value["scroll"];
        if (!scrolls.is_array()) reader.refuse("pointer.scroll", "must be a list");
        for (std::size_t i = 0; i < scrolls.size(); ++i) {
            const std::string place = "pointer.scroll[" + std::to_string(i) + "]";
            const Json& item = reader.object(scrolls[i], place, {"input", "lines"});
            if (!item.contains("input") || !item.contains("lines")) reader.refuse(place, "needs \"input\" and \"lines\"");
            ScrollBinding scroll;
            scroll.input = input_of(reader, configuration, item["input"], place + ".input", scroll.input_id);
            const double lines = reader.number(item["lines"], place + ".lines", -100, 100);
            if (lines != std::floor(lines) || lines == 0) reader.refuse(place + ".lines", "must be a whole number, not 0");
            scroll.lines = static_cast<int>(lines);
            settings.scrolls.push_back(std::move(scroll));
        }
    }
    if (value.contains("dwell")) {
        const Json& dwell = reader.object(value["dwell"], "pointer.dwell", {"radius", "time_ms", "button"});
        DwellSettings d;
        if (dwell.contains("radius")) d.radius = reader.number(dwell["radius"], "pointer.dwell.radius", 0.001, 0.5);
        if (dwell.contains("time_ms")) {
            d.time_ms = static_cast<std::int64_t>(reader.number(dwell["time_ms"], "pointer.dwell.time_ms", 100, 60000));
        }
        if (dwell.contains("button")) d.button = button_of(reader, dwell["button"], "pointer.dwell.button", nullptr);
        settings.dwell = d;
    }
    if (value.contains("pause")) {
        settings.pause = input_of(reader, configuration, value["pause"], "pointer.pause", settings.pause_id);
    }
    return settings;
}

}  // namespace

bool is_profile(std::string_view text) noexcept {
    try {
        const Json document = Json::parse(text);
        return document.is_object() && document.contains("profile");
    } catch (...) {
        return false;
    }
}

std::string profile_configuration_path(const std::string& path, const std::string& text) {
    const Reader reader(path);
    return configuration_of(reader, parse(reader, text));
}

Profile parse_profile(const std::string& path, const std::string& text, const std::string& configuration_text) {
    const Reader reader(path);
    const Json document = parse(reader, text);
    Profile profile;
    profile.path = path;
    profile.configuration_path = configuration_of(reader, document);
    if (document.contains("keys")) {
        const std::string keys = reader.string(document["keys"], "keys");
        bool known = false;
        std::string allowed;
        for (const std::string& name : key_output_names()) {
            known = known || name == keys;
            allowed += (allowed.empty() ? "" : ", ") + name;
        }
        if (!known) reader.refuse("keys", "Unknown option: " + keys + " (allowed: " + allowed + ")");
        profile.keys = keys;
    }
    if (document.contains("programs")) profile.programs = programs_of(reader, document["programs"]);
    if (document.contains("pointer")) {
        // Input ids are checked against the configuration, which the caller has already had refused or not.
        const Configuration configuration = parse_configuration(configuration_text);
        profile.pointer = pointer_of(reader, document["pointer"], configuration);
    }
    return profile;
}

ProfiledConfiguration read_configuration_or_profile(const std::string& path) {
    ProfiledConfiguration out;
    const std::string text = configuration_text(path);
    const bool profile = is_profile(text);
    out.configuration_path = profile ? profile_configuration_path(input_name(path), text) : path;
    out.configuration_text = profile ? configuration_text(out.configuration_path) : text;
    // The library's refusal of the configuration comes before the profile's own checks against it.
    (void)configured_engine(input_name(out.configuration_path), out.configuration_text);
    if (profile) out.profile = parse_profile(input_name(path), text, out.configuration_text);
    return out;
}

void check_programs(const Profile& profile) {
    for (const ProgramConfiguration& program : profile.programs) {
        (void)configured_engine(program.configuration_path, configuration_text(program.configuration_path));
    }
}

bool same_window_class(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const char* button_name(PointerButton button) noexcept {
    switch (button) {
        case PointerButton::left: return "left";
        case PointerButton::right: return "right";
        case PointerButton::middle: return "middle";
    }
    return "left";
}

}  // namespace orv::host
