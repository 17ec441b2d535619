// Writes the seed corpora: scripted performances of every sample input, real tracker frames from the
// squats recording, hand frames, recorder sessions and keyboard texts.
// Usage: orv_fuzz_seeds <corpus directory> <squats.jsonl>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "engine/engine.hpp"
#include "tracker/tracker.hpp"
#include "hands/fingers.hpp"
#include "support/frame_script.hpp"
#include "support/sample_configuration.hpp"

namespace {

using namespace orv;
using fuzz::ScriptWriter;
namespace fs = std::filesystem;

fs::path corpus_root;

void save(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path dir = corpus_root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / ("seed_" + name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts the events a script produces on the sample configuration, to show that a seed reaches recognition.
class CountingSink final : public fuzz::ScriptSink {
public:
    Engine engine{fuzz::sample_configuration()};
    std::vector<std::size_t> fired;

    void tick(const scene::Scene& scene, std::int64_t now) override { run(scene.frame(), now); }
    void raw_frame(const Frame& frame, std::int64_t now) override { run(frame, now); }
    void raw_packet(const orv_packet& packet) override {
        Frame frame;
        hands::Frame hands;
        observe_packet(packet, frame, hands);
        run(frame, frame.timestamp_ms);
    }
    void restart() override { engine.restart(); }
    void recalibrate() override { engine.recalibrate(); }

private:
    void run(const Frame& frame, std::int64_t now) {
        for (const Event& e : engine.update(frame, now)) fired.push_back(e.input_index);
    }
};

void save_script(const std::string& name, const ScriptWriter& script) {
    CountingSink sink;
    fuzz::ByteReader in(script.bytes().data(), script.bytes().size());
    fuzz::run_script(in, sink);
    std::printf("engine_update/seed_%s: %zu bytes, events:", name.c_str(), script.bytes().size());
    for (const std::size_t i : sink.fired) std::printf(" %s", sink.engine.configuration().inputs[i].id.c_str());
    std::printf("\n");
    save("engine_update", name, script.bytes());
    save("capi_update", name, script.bytes());
}

ScriptWriter calibrated() { return ScriptWriter(fuzz::script_precalibrate); }

void engine_seeds() {
    using namespace fuzz;
    save_script("raise_left", calibrated().place(left_wrist, 7.5f, 9.5f).ticks(3, 33).place(left_wrist, 7.5f, 5.0f)
                                  .tick(33).place(left_wrist, 7.5f, -1.5f).ticks(3, 33));
    save_script("raise_right", calibrated().place(right_wrist, 1.5f, 9.5f).ticks(3, 33).place(right_wrist, 1.5f, -1.5f)
                                   .ticks(3, 33).reset_pose().ticks(2, 33));
    save_script("clap", calibrated().place(left_wrist, 4.5f, 5.5f).place(right_wrist, 4.5f, 5.5f).ticks(8, 33));
    save_script("swing", calibrated().place(left_elbow, 9.5f, 3.5f).ticks(2, 33).place(left_wrist, 10.5f, 2.5f)
                             .ticks(3, 33));
    save_script("point", calibrated().show_hand(HandSide::right, Gesture::none).place(right_wrist, 1.5f, 1.5f)
                             .ticks(10, 33));
    save_script("ok_sign", calibrated().show_hand(HandSide::left, Gesture::ok).place(left_wrist, 7.5f, 1.0f)
                               .ticks(12, 33));
    save_script("squat", calibrated().place(left_hip, 6.0f, 14.0f).ticks(2, 33).place(left_hip, 6.0f, 10.0f)
                             .ticks(2, 33));
    save_script("kick", calibrated().show_hand(HandSide::left, Gesture::fist).ticks(3, 33)
                            .place(left_ankle, 6.0f, 13.0f).ticks(4, 33));
    save_script("fingers_observed", calibrated().place(right_wrist, 1.5f, 1.5f)
                                        .observe(HandSide::right, Finger::index, 0.9f, 1.0f)
                                        .observe(HandSide::right, Finger::middle, 0.1f, 0.8f).ticks(8, 33)
                                        .observe(HandSide::right, Finger::middle, 0.1f, 0.5f).ticks(3, 33));
    save_script("uncalibrated", ScriptWriter(0).ticks(12, 100).place(left_wrist, 4.5f, 5.5f)
                                    .place(right_wrist, 4.5f, 5.5f).ticks(6, 33));
    save_script("timing", calibrated().tick_at(33, 0).tick_at(33, -5).tick_at(0, 0).tick_at(200, 251).tick(181)
                              .tick(33).control(ScriptControl::clock, 200).tick(33).tick(33));
    save_script("controls", calibrated().place(left_wrist, 7.5f, 9.5f).tick(33).control(ScriptControl::restart)
                                .place(left_wrist, 7.5f, -1.5f).tick(33).control(ScriptControl::recalibrate)
                                .ticks(12, 100).control(ScriptControl::move, 20).ticks(4, 33)
                                .control(ScriptControl::aspect, 19).tick(33).control(ScriptControl::aspect, 100)
                                .ticks(3, 33));
    orv_body_landmark odd{};
    odd.x = 1.0f;
    odd.visibility = 0.6f;
    odd.z = -0.0f;
    odd.world_flag = 1.0f;
    save_script("raw_points", calibrated().raw_point(left_wrist, odd).tick(33).raw_point(11, odd).ticks(3, 33)
                                  .visibility(12, 0.59f).tick(33).visibility(12, 0.6f).tick(33));
}

// The squats recording as packets and frames, with the first frame of each piece repeated for two seconds
// before it so that calibration can complete.
struct RealFrame {
    orv_packet packet{};
    Frame frame;
    hands::Frame hands;
};

std::vector<RealFrame> read_realdata(const fs::path& path) {
    std::vector<RealFrame> frames;
    std::ifstream in(path);
    std::string line;
    std::uint64_t sequence = 1;
    while (std::getline(in, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        RealFrame f;
        f.packet.timestamp_ms = j.at("t_ms").get<std::int64_t>();
        f.packet.sequence = sequence++;
        f.packet.aspect = j.at("aspect").get<float>();
        const auto& body = j.at("body");
        for (std::size_t i = 0; i < body.size() && i < body_point_count; ++i) {
            const auto& b = body[i];
            f.packet.body[i] = {b[0].get<float>(), b[1].get<float>(), b[2].get<float>(), b[3].get<float>(),
                                b[4].get<float>(), b[5].get<float>(), b[6].get<float>(), 1.0f};
        }
        const auto& hand_list = j.at("hands");
        f.packet.hand_count = static_cast<std::uint32_t>(hand_list.size() < 2 ? hand_list.size() : 2);
        for (std::size_t h = 0; h < f.packet.hand_count; ++h) {
            for (std::size_t k = 0; k < hands::hand_point_count; ++k) {
                const auto& p = hand_list[h][k];
                f.packet.hands[h].landmarks[k] = {p[0].get<float>(), p[1].get<float>(), p[2].get<float>(), 0, 0, 0};
            }
        }
        observe_packet(f.packet, f.frame, f.hands);
        frames.push_back(f);
    }
    return frames;
}

// Pieces of the recording, each with its lead-in, time shifted so that every time stamp is positive.
void for_each_piece(const std::vector<RealFrame>& frames, std::size_t piece,
                    const std::function<void(std::size_t, const std::vector<RealFrame>&)>& each) {
    for (std::size_t start = 0; start < frames.size(); start += piece) {
        std::vector<RealFrame> out;
        const std::int64_t shift = 2000 - frames[start].packet.timestamp_ms;
        std::uint64_t sequence = 1;
        auto push = [&](RealFrame f, std::int64_t t) {
            f.packet.timestamp_ms = t;
            f.packet.sequence = sequence++;
            f.frame.timestamp_ms = f.hands.timestamp_ms = t;
            f.frame.sequence = f.hands.sequence = f.packet.sequence;
            out.push_back(f);
        };
        for (int k = 0; k < 10; ++k) push(frames[start], 200 * k);
        for (std::size_t i = start; i < start + piece && i < frames.size(); ++i) {
            push(frames[i], frames[i].packet.timestamp_ms + shift);
        }
        each(start, out);
    }
}

void realdata_seeds(const fs::path& path) {
    const std::vector<RealFrame> frames = read_realdata(path);
    for_each_piece(frames, 16, [](std::size_t start, const std::vector<RealFrame>& piece) {
        ScriptWriter frames_script(0);
        for (const RealFrame& f : piece) frames_script.raw_frame(f.frame);
        save("engine_update", "squats_" + std::to_string(start), frames_script.bytes());
    });
    // Real packets after a scene calibration, their clock rewritten to follow it.
    for_each_piece(frames, 16, [](std::size_t start, const std::vector<RealFrame>& piece) {
        if (start > 16) return;
        ScriptWriter packets(fuzz::script_precalibrate | 2);
        for (std::size_t i = 10; i < piece.size(); ++i) packets.raw_packet(piece[i].packet);
        save("capi_update", "squats_" + std::to_string(start), packets.bytes());
    });
    for (std::size_t i = 0; i < frames.size(); i += 8) {
        fuzz::ByteWriter out;
        out.byte(1);
        fuzz::write_hands(out, frames[i].hands);
        fuzz::write_frame(out, frames[i].frame);
        save("hand_observations", "squats_" + std::to_string(i), out.bytes());
    }
}

void hand_seeds() {
    scene::Scene scene;
    const std::vector<std::pair<Gesture, Gesture>> shows{{Gesture::ok, Gesture::v},
                                                         {Gesture::fist, Gesture::open_palm},
                                                         {Gesture::thumb, Gesture::none}};
    for (const auto& [left, right] : shows) {
        scene.show_hand(HandSide::left, left).show_hand(HandSide::right, right).advance();
        fuzz::ByteWriter out;
        out.byte(1);
        fuzz::write_hands(out, scene.hands_frame());
        fuzz::write_frame(out, scene.frame());
        save("hand_observations", "scene_" + std::to_string(static_cast<int>(left)) + "_" +
                                      std::to_string(static_cast<int>(right)), out.bytes());
    }
}

void session_seeds() {
    using namespace fuzz;
    const auto session = [](const std::string& name, const ByteWriter& edits, const ScriptWriter& script) {
        ByteWriter out;
        out.put(static_cast<std::uint16_t>(edits.bytes().size()));
        out.text(std::string_view(reinterpret_cast<const char*>(edits.bytes().data()), edits.bytes().size()));
        out.text(std::string_view(reinterpret_cast<const char*>(script.bytes().data()), script.bytes().size()));
        save("session", name, out.bytes());
    };
    ByteWriter record;  // begin with both wrists, sample, then convert
    record.byte(0).byte(2).byte(15).byte(16);
    for (int i = 0; i < 12; ++i) record.byte(5);
    record.byte(4);
    ScriptWriter moving(script_precalibrate);
    for (int i = 0; i < 12; ++i) {
        moving.place(left_wrist, 7.5f - 0.5f * static_cast<float>(i), 9.5f - static_cast<float>(i)).tick(60);
    }
    session("record_wrists", record, moving);

    ByteWriter edits;  // begin, sample, then trim, edit, remove and convert
    edits.byte(0).byte(3).byte(0).byte(15).byte(33);
    for (int i = 0; i < 6; ++i) edits.byte(5);
    edits.byte(1).put(std::uint16_t{1}).put(std::uint16_t{5});
    edits.byte(2).byte(0).put(std::uint16_t{0}).real(-9.0f).real(17.5f);
    edits.byte(3).put(std::uint16_t{1});
    edits.byte(4);
    session("edit_recording", edits, ScriptWriter(script_precalibrate).ticks(12, 55));

    ScriptWriter gestures(script_precalibrate);  // restart, recalibrate and record toggle gestures held
    gestures.show_hand(HandSide::left, Gesture::fist).ticks(12, 33).hide_hand(HandSide::left).ticks(40, 33);
    gestures.show_hand(HandSide::right, Gesture::v).ticks(12, 33).hide_hand(HandSide::right).ticks(40, 33);
    gestures.show_hand(HandSide::right, Gesture::thumb).ticks(12, 33);
    session("gestures", ByteWriter{}, gestures);
}

void configuration_seeds() {
    const Configuration sample = fuzz::sample_configuration();
    const auto text = [](const std::string& name, const std::string& document) {
        save("configuration", name, std::vector<std::uint8_t>(document.begin(), document.end()));
    };
    text("sample", serialize_configuration(sample));
    text("sample_compact", nlohmann::json::parse(serialize_configuration(sample)).dump());
    for (const Motion& m : sample.inputs) {
        Configuration one;
        one.inputs.push_back(m);
        text("input_" + m.id, serialize_configuration(one));
    }
    Configuration extras = sample;
    extras.hands = false;
    extras.validation_ms = 400;
    Motion& typed = extras.inputs[0];
    KeyboardAction words;
    words.type = KeyboardActionType::text;
    words.text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
    typed.keyboard.insert(typed.keyboard.begin(), words);
    typed.action_mode = ActionMode::repeat;
    typed.repeat_interval_ms = 50;
    typed.recordings.push_back({15, {{7.5f, 9.5f}, {7.25f, -1.5f}, {-9.0f, 17.9f}}});
    text("extras", serialize_configuration(extras));
    text("empty", serialize_configuration(Configuration{}));
    text("version_1", "{\"schema_version\": 1}");
    text("version_float", "{\"schema_version\": 2.0}");
    text("deep", std::string(33, '[') + "1" + std::string(33, ']'));
}

void keyboard_seeds() {
    const std::vector<std::pair<std::string, std::string>> texts{
        {"ascii", "Hello, world"},
        {"utf8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"overlong", "\xC0\x80"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond", "\xF4\x90\x80\x80"},
        {"truncated", "ab\xE2\x9C"},
        {"nul", std::string("a\0b", 3)},
        {"landmark", "left_wrist"},
        {"head", "head"},
        {"keys", std::string("\x11\x00\x00\x00\x12\x00\x00\x00\x2E\x00\x00\x00", 12)},
        {"windows_key", std::string("\x5B\x00\x00\x00\x44\x00\x00\x00", 8)},
    };
    for (const auto& [name, text] : texts) save("keyboard_text", name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus directory> <squats.jsonl>\n", argv[0]);
        return 2;
    }
    corpus_root = argv[1];
    engine_seeds();
    realdata_seeds(argv[2]);
    hand_seeds();
    session_seeds();
    keyboard_seeds();
    configuration_seeds();
    return 0;
}
