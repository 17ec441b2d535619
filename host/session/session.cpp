#include "host/session/session.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/native_path.hpp"
#include "host/session/input_file.hpp"
#include "host/session/output_file.hpp"
#include "host/session/json_text.hpp"

namespace orv::host {
namespace {

using nlohmann::json;

// A problem with one line; turned into a SessionError with the source and line number by the caller.
struct LineError {
    std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw LineError{std::move(reason)}; }

// JSON numbers become packet floats; values beyond the float range would not survive the conversion.
float number(const json& value, const std::string& what) {
    if (!value.is_number()) fail(what + " must be a number");
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        fail(what + " is out of range");
    }
    return static_cast<float>(d);
}

void read_body(const json& body, orv_packet& packet) {
    if (!body.is_array() || (!body.empty() && body.size() != 33)) {
        fail("\"body\" must be a list of 33 landmarks, or empty when no person was found");
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
        const json& point = body[i];
        orv_body_landmark& out = packet.body[i];
        const std::string name = "body landmark " + std::to_string(i);
        if (point.is_null()) continue;  // not tracked: absent, like an empty body
        if (!point.is_array() || (point.size() != 4 && point.size() != 7)) {
            fail(name + " must be [x, y, z, visibility] or [x, y, z, visibility, world_x, world_y, world_z]");
        }
        out.x = number(point[0], name + " x");
        out.y = number(point[1], name + " y");
        out.z = point[2].is_null() ? std::numeric_limits<float>::quiet_NaN() : number(point[2], name + " z");
        out.visibility = number(point[3], name + " visibility");
        if (point.size() == 7) {
            const bool none = point[4].is_null() && point[5].is_null() && point[6].is_null();
            if (!none) {
                out.world_x = number(point[4], name + " world_x");
                out.world_y = number(point[5], name + " world_y");
                out.world_z = number(point[6], name + " world_z");
                out.world_flag = 1.0f;
            }
        }
    }
}

void read_hands(const json& hands, orv_packet& packet) {
    if (!hands.is_array() || hands.size() > 2) fail("\"hands\" must be a list of at most 2 hands");
    packet.hand_count = static_cast<std::uint32_t>(hands.size());
    for (std::size_t h = 0; h < hands.size(); ++h) {
        const json& hand = hands[h];
        const std::string name = "hand " + std::to_string(h);
        if (!hand.is_array() || hand.size() != 21) fail(name + " must be a list of 21 points");
        std::size_t width = 0;
        for (std::size_t j = 0; j < 21; ++j) {
            const json& point = hand[j];
            const std::string point_name = name + " point " + std::to_string(j);
            if (!point.is_array() || (point.size() != 3 && point.size() != 6)) {
                fail(point_name + " must be [x, y, z] or [x, y, z, world_x, world_y, world_z]");
            }
            if (width != 0 && point.size() != width) fail(name + ": world coordinates on some points but not all");
            width = point.size();
            orv_hand_landmark& out = packet.hands[h].landmarks[j];
            out.x = number(point[0], point_name + " x");
            out.y = number(point[1], point_name + " y");
            out.z = number(point[2], point_name + " z");
            if (width == 6) {
                out.world_x = number(point[3], point_name + " world_x");
                out.world_y = number(point[4], point_name + " world_y");
                out.world_z = number(point[5], point_name + " world_z");
            }
        }
        if (width == 6) packet.hand_world_mask |= 1u << h;
    }
}

// The points a line marks as placed from another tracker: only those a host may fuse, each once, and
// only points the line's body holds.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 2> fused_names{{
    {"left_wrist", fused_left_wrist}, {"right_wrist", fused_right_wrist}}};
constexpr std::array<std::size_t, 2> fused_body_index{15, 16};

std::uint32_t read_fused(const json& fused, const json& body) {
    if (!fused.is_array()) fail("\"fused\" must be a list of body point names");
    std::uint32_t bits = 0;
    for (const json& name : fused) {
        std::size_t k = 0;
        while (k < fused_names.size() && !(name.is_string() && name.get<std::string>() == fused_names[k].first)) ++k;
        if (k == fused_names.size()) fail("\"fused\" may name only \"left_wrist\" and \"right_wrist\"");
        if ((bits & fused_names[k].second) != 0) fail("\"fused\" names \"" + std::string(fused_names[k].first) + "\" twice");
        if (body.size() != 33 || body[fused_body_index[k]].is_null()) {
            fail("\"fused\" names \"" + std::string(fused_names[k].first) + "\", which the body does not hold");
        }
        bits |= fused_names[k].second;
    }
    return bits;
}

// The frame a parsed line holds; previous is the last frame read, or null for the first.
orv_packet read_value(const json& value, const orv_packet* previous, std::uint32_t& fused) {
    if (!value.is_object()) fail("expected a JSON object");
    for (const auto& [key, member] : value.items()) {
        if (key != "t_ms" && key != "sequence" && key != "aspect" && key != "body" && key != "hands" && key != "fused") {
            fail("unknown key \"" + key + "\"");
        }
    }
    for (const char* key : {"t_ms", "aspect", "body"}) {
        if (!value.contains(key)) fail(std::string("missing \"") + key + "\"");
    }

    orv_packet packet{};
    const json& t = value["t_ms"];
    if (!t.is_number_integer() || (t.is_number_integer() && !t.is_number_unsigned() && t.get<std::int64_t>() < 0)) {
        fail("\"t_ms\" must be a whole number of milliseconds, 0 or more");
    }
    if (t.is_number_unsigned() && t.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail("\"t_ms\" is out of range");
    }
    packet.timestamp_ms = t.get<std::int64_t>();
    if (previous != nullptr && packet.timestamp_ms < previous->timestamp_ms) {
        fail("\"t_ms\" " + std::to_string(packet.timestamp_ms) + " is earlier than the previous frame's " +
             std::to_string(previous->timestamp_ms));
    }

    if (value.contains("sequence")) {
        const json& s = value["sequence"];
        if (!s.is_number_unsigned()) fail("\"sequence\" must be a whole number, 0 or more");
        packet.sequence = s.get<std::uint64_t>();
    } else {
        packet.sequence = previous == nullptr ? 1 : previous->sequence + 1;
    }

    packet.aspect = number(value["aspect"], "\"aspect\"");
    if (!(packet.aspect > 0.0f)) fail("\"aspect\" must be greater than 0");

    read_body(value["body"], packet);
    if (value.contains("hands")) read_hands(value["hands"], packet);
    fused = value.contains("fused") ? read_fused(value["fused"], value["body"]) : 0;
    return packet;
}

// Parses one line into a packet; previous is the last frame read, or null for the first.
orv_packet read_frame(std::string_view line, const orv_packet* previous, std::uint32_t& fused) {
    json value;
    if (const auto failure = parse_json(line, value)) {
        fail("invalid JSON at column " + std::to_string(failure->byte) + ": " + failure->reason);
    }
    try {
        return read_value(value, previous, fused);
    } catch (const json::exception& e) {
        // Every access above is checked first; should one slip through, the frame is still only refused.
        fail("invalid frame: " + json_reason(e.what()));
    }
}

void append_float(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out.append(buffer.data(), result.ptr);
}

}  // namespace

namespace {

// Reads frames until the lines run dry.
Session read_frames(LineReader& lines) {
    const std::string& source = lines.name();
    Session session;
    std::string line;
    while (lines.next(line)) {
        const std::size_t number = lines.number();
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (session.frames.size() == max_session_frames) {
            throw SessionError(source + ":" + std::to_string(number) + ": more than " +
                               std::to_string(max_session_frames) + " frames");
        }
        try {
            const orv_packet* previous = session.frames.empty() ? nullptr : &session.frames.back().packet;
            SessionFrame frame;
            frame.packet = read_frame(line, previous, frame.fused);
            frame.line = number;
            session.frames.push_back(frame);
        } catch (const LineError& e) {
            throw SessionError(source + ":" + std::to_string(number) + ": " + e.reason);
        }
    }
    if (session.frames.empty()) throw SessionError(source + ": no frames");
    return session;
}

}  // namespace

Session read_session(std::istream& in, std::string_view source) {
    try {
        LineReader lines(in, source);
        return read_frames(lines);
    } catch (const InputError& e) {
        throw SessionError(e.what());
    }
}

Session load_session(const std::string& path) {
    try {
        InputFile file(path, "session file");
        LineReader lines(file);
        return read_frames(lines);
    } catch (const InputError& e) {
        throw SessionError(e.what());
    }
}

SessionReader::SessionReader(const std::string& path) {
    try {
        file_ = std::make_unique<InputFile>(path, "session file");
        lines_ = std::make_unique<LineReader>(*file_);
    } catch (const InputError& e) {
        throw SessionError(e.what());
    }
}

SessionReader::~SessionReader() = default;

const std::string& SessionReader::name() const { return lines_->name(); }

bool SessionReader::next(SessionFrame& frame) {
    std::string line;
    try {
        for (;;) {
            if (!lines_->next(line)) {
                if (frames_ == 0) throw SessionError(lines_->name() + ": no frames");
                return false;
            }
            if (line.find_first_not_of(" \t\r") != std::string::npos) break;
        }
    } catch (const InputError& e) {
        throw SessionError(e.what());
    }
    const std::size_t number = lines_->number();
    try {
        frame.packet = read_frame(line, frames_ == 0 ? nullptr : &previous_, frame.fused);
    } catch (const LineError& e) {
        throw SessionError(lines_->name() + ":" + std::to_string(number) + ": " + e.reason);
    }
    frame.line = number;
    previous_ = frame.packet;
    ++frames_;
    return true;
}

orv_packet parse_frame(std::string_view line, const orv_packet* previous, std::uint32_t* fused) {
    try {
        std::uint32_t bits = 0;
        orv_packet packet = read_frame(line, previous, bits);
        if (fused != nullptr) *fused = bits;
        return packet;
    } catch (const LineError& e) {
        throw SessionError(e.reason);
    }
}

std::string format_frame(const orv_packet& packet, std::uint64_t previous_sequence, std::uint32_t fused) {
    std::string out = "{\"t_ms\":" + std::to_string(packet.timestamp_ms);
    if (packet.sequence != previous_sequence + 1) out += ",\"sequence\":" + std::to_string(packet.sequence);
    out += ",\"aspect\":";
    append_float(out, packet.aspect);
    out += ",\"body\":[";
    for (std::size_t i = 0; i < 33; ++i) {
        const orv_body_landmark& p = packet.body[i];
        if (i > 0) out += ',';
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.visibility)) {
            out += "null";  // the library refuses such a point anyway: absent
            continue;
        }
        out += '[';
        for (const float v : {p.x, p.y, p.z, p.visibility}) {
            append_float(out, v);
            out += ',';
        }
        out.pop_back();
        if (p.world_flag == 1.0f && std::isfinite(p.world_x) && std::isfinite(p.world_y) && std::isfinite(p.world_z)) {
            for (const float v : {p.world_x, p.world_y, p.world_z}) {
                out += ',';
                append_float(out, v);
            }
        }
        out += ']';
    }
    out += "],\"hands\":[";
    const std::size_t count = packet.hand_count <= 2 ? packet.hand_count : 2;
    for (std::size_t h = 0; h < count; ++h) {
        if (h > 0) out += ',';
        out += '[';
        const bool world = ((packet.hand_world_mask >> h) & 1u) != 0;
        for (std::size_t j = 0; j < 21; ++j) {
            const orv_hand_landmark& l = packet.hands[h].landmarks[j];
            const bool finite = std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.z) &&
                                (!world || (std::isfinite(l.world_x) && std::isfinite(l.world_y) && std::isfinite(l.world_z)));
            if (!finite) throw std::invalid_argument("A session hand point must be finite");
            if (j > 0) out += ',';
            out += '[';
            append_float(out, l.x);
            out += ',';
            append_float(out, l.y);
            out += ',';
            append_float(out, l.z);
            if (world) {
                for (const float v : {l.world_x, l.world_y, l.world_z}) {
                    out += ',';
                    append_float(out, v);
                }
            }
            out += ']';
        }
        out += ']';
    }
    out += ']';
    if (fused != 0) {
        out += ",\"fused\":[";
        for (const auto& [name, bit] : fused_names) {
            if ((fused & bit) == 0) continue;
            if (out.back() != '[') out += ',';
            out += '"';
            out += name;
            out += '"';
        }
        out += ']';
    }
    out += '}';
    return out;
}

void write_session(std::ostream& out, std::span<const orv_packet> packets) {
    std::uint64_t previous = 0;
    for (const orv_packet& packet : packets) {
        out << format_frame(packet, previous) << '\n';
        previous = packet.sequence;
    }
}

void save_session(const std::string& path, std::span<const orv_packet> packets) {
    std::ostringstream text;
    write_session(text, packets);
    write_output_file(path, session_kind, text.str());
}

}  // namespace orv::host
