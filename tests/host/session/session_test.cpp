#include "host/session/session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "host/session/scene.hpp"

namespace orv::host {
namespace {

const std::string squats = std::string(ORV_SOURCE_DIR) + "/examples/squat/squats.jsonl";

TEST(SessionReader, ReadsRealTrackerOutputAsItStands) {
    const Session session = load_session(squats);
    ASSERT_EQ(session.frames.size(), 65u);
    const orv_packet& first = session.frames.front().packet;
    EXPECT_EQ(first.timestamp_ms, 0);
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_FLOAT_EQ(first.aspect, 0.5625f);
    EXPECT_FLOAT_EQ(first.body[0].x, 0.49914923310279846f);
    EXPECT_FLOAT_EQ(first.body[0].visibility, 0.9999969005584717f);
    EXPECT_EQ(first.body[0].world_flag, 1.0f);
    EXPECT_FLOAT_EQ(first.body[0].world_y, -0.6320752501487732f);
    EXPECT_EQ(first.hand_count, 2u);
    EXPECT_EQ(first.hand_world_mask, 0u);  // the hand tracker gave no world coordinates
    const SessionFrame& last = session.frames.back();
    EXPECT_EQ(last.packet.timestamp_ms, 12800);
    EXPECT_EQ(last.packet.sequence, 65u);
    EXPECT_EQ(last.packet.hand_count, 1u);
    EXPECT_EQ(last.line, 65u);
}

TEST(SessionReader, MissingFileIsNamed) {
    try {
        load_session("/nonexistent/session.jsonl");
        FAIL();
    } catch (const SessionError& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/session.jsonl: cannot open session file: No such file or directory");
    }
}

std::string body_of(std::size_t count, const std::string& point) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + point;
    return out + "]";
}

const std::string good_body = body_of(33, "[0.5,0.5,0,1]");

struct BadLine {
    std::string name;
    std::string line;
    std::string message;
};

class SessionBadLine : public ::testing::TestWithParam<BadLine> {};

// The bad line is the third; the first two are good, and a blank line in between still counts.
TEST_P(SessionBadLine, ReportsLineNumberAndReason) {
    std::istringstream in("{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n\n{\"t_ms\":10,\"aspect\":1,\"body\":[]}\n" +
                          GetParam().line + "\n{\"t_ms\":90,\"aspect\":1,\"body\":[]}\n");
    try {
        read_session(in, "s.jsonl");
        FAIL() << "accepted";
    } catch (const SessionError& e) {
        EXPECT_EQ(std::string(e.what()), "s.jsonl:4: " + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SessionBadLine,
    ::testing::Values(
        BadLine{"NotJson", "{\"t_ms\":20,", "invalid JSON at column 12: syntax error while parsing object key - unexpected end of input; expected string literal"},
        BadLine{"NotObject", "[1,2]", "expected a JSON object"},
        BadLine{"UnknownKey", "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"time\":3}", "unknown key \"time\""},
        BadLine{"MissingTime", "{\"aspect\":1,\"body\":[]}", "missing \"t_ms\""},
        BadLine{"MissingBody", "{\"t_ms\":20,\"aspect\":1}", "missing \"body\""},
        BadLine{"NegativeTime", "{\"t_ms\":-5,\"aspect\":1,\"body\":[]}", "\"t_ms\" must be a whole number of milliseconds, 0 or more"},
        BadLine{"RealTime", "{\"t_ms\":20.5,\"aspect\":1,\"body\":[]}", "\"t_ms\" must be a whole number of milliseconds, 0 or more"},
        BadLine{"TimeGoesBack", "{\"t_ms\":5,\"aspect\":1,\"body\":[]}", "\"t_ms\" 5 is earlier than the previous frame's 10"},
        BadLine{"NegativeSequence", "{\"t_ms\":20,\"sequence\":-1,\"aspect\":1,\"body\":[]}", "\"sequence\" must be a whole number, 0 or more"},
        BadLine{"ZeroAspect", "{\"t_ms\":20,\"aspect\":0,\"body\":[]}", "\"aspect\" must be greater than 0"},
        BadLine{"TextAspect", "{\"t_ms\":20,\"aspect\":\"wide\",\"body\":[]}", "\"aspect\" must be a number"},
        BadLine{"HugeAspect", "{\"t_ms\":20,\"aspect\":1e39,\"body\":[]}", "\"aspect\" is out of range"},
        // Numbers beyond a double, wherever they stand, and other exotic JSON: refused with their place.
        BadLine{"OverflowUnderUnknownKey", "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"x\":1e400}",
                "invalid JSON at column 41: number overflow parsing '1e400'"},
        BadLine{"NegativeOverflowInBody", "{\"t_ms\":20,\"aspect\":1,\"body\":[[0,-1e400,0,1]]}",
                "invalid JSON at column 39: number overflow parsing '-1e400'"},
        BadLine{"OverflowTime", "{\"t_ms\":" + std::string(400, '1') + ",\"aspect\":1,\"body\":[]}",
                "invalid JSON at column 408: number overflow parsing '" + std::string(400, '1') + "'"},
        BadLine{"TimeBeyond64Bits", "{\"t_ms\":18446744073709551616,\"aspect\":1,\"body\":[]}",
                "\"t_ms\" must be a whole number of milliseconds, 0 or more"},
        BadLine{"SequenceBeyond64Bits", "{\"t_ms\":20,\"sequence\":18446744073709551616,\"aspect\":1,\"body\":[]}",
                "\"sequence\" must be a whole number, 0 or more"},
        BadLine{"InvalidUtf8Key", "{\"t_ms\":20,\"\xc3\":1}",
                "invalid JSON at column 14: syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; last read: '\"\xc3\"'; expected string literal"},
        BadLine{"DeepBody", "{\"t_ms\":20,\"aspect\":1,\"body\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
                "\"body\" must be a list of 33 landmarks, or empty when no person was found"},
        BadLine{"ShortBody", "{\"t_ms\":20,\"aspect\":1,\"body\":" + body_of(32, "[0.5,0.5,0,1]") + "}",
                "\"body\" must be a list of 33 landmarks, or empty when no person was found"},
        BadLine{"BadPoint", "{\"t_ms\":20,\"aspect\":1,\"body\":" + body_of(33, "[0.5,0.5,0]") + "}",
                "body landmark 0 must be [x, y, z, visibility] or [x, y, z, visibility, world_x, world_y, world_z]"},
        BadLine{"TextCoordinate", "{\"t_ms\":20,\"aspect\":1,\"body\":" + body_of(33, "[0.5,\"a\",0,1]") + "}",
                "body landmark 0 y must be a number"},
        BadLine{"ThreeHands", "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"hands\":[[],[],[]]}",
                "\"hands\" must be a list of at most 2 hands"},
        BadLine{"ShortHand", "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"hands\":[" + body_of(20, "[0,0,0]") + "]}",
                "hand 0 must be a list of 21 points"},
        BadLine{"MixedHandWorld",
                "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"hands\":[[[0,0,0,1,1,1]," + body_of(20, "[0,0,0]").substr(1) + "]}",
                "hand 0: world coordinates on some points but not all"},
        BadLine{"FusedNotList", "{\"t_ms\":20,\"aspect\":1,\"body\":" + good_body + ",\"fused\":\"left_wrist\"}",
                "\"fused\" must be a list of body point names"},
        BadLine{"FusedUnknownPoint", "{\"t_ms\":20,\"aspect\":1,\"body\":" + good_body + ",\"fused\":[\"nose\"]}",
                "\"fused\" may name only \"left_wrist\" and \"right_wrist\""},
        BadLine{"FusedTwice", "{\"t_ms\":20,\"aspect\":1,\"body\":" + good_body + ",\"fused\":[\"left_wrist\",\"left_wrist\"]}",
                "\"fused\" names \"left_wrist\" twice"},
        BadLine{"FusedWithoutBody", "{\"t_ms\":20,\"aspect\":1,\"body\":[],\"fused\":[\"right_wrist\"]}",
                "\"fused\" names \"right_wrist\", which the body does not hold"}),
    [](const ::testing::TestParamInfo<BadLine>& p) { return p.param.name; });

TEST(SessionReader, EmptySessionIsAnError) {
    std::istringstream in("\n  \n");
    EXPECT_THROW(read_session(in, "e.jsonl"), SessionError);
}

TEST(SessionReader, NullsMarkMissingDepthWorldAndLandmarks) {
    std::string body = "[[0.1,0.2,null,0.9],[0.1,0.2,0.3,0.9,null,null,null],null";
    for (int i = 3; i < 33; ++i) body += ",[0.5,0.5,0,1,1,2,3]";
    body += "]";
    std::istringstream in("{\"t_ms\":7,\"sequence\":42,\"aspect\":1.5,\"body\":" + body + "}\n");
    const orv_packet p = read_session(in, "n").frames[0].packet;
    EXPECT_TRUE(std::isnan(p.body[0].z));
    EXPECT_EQ(p.body[0].world_flag, 0.0f);
    EXPECT_EQ(p.body[1].world_flag, 0.0f);
    EXPECT_EQ(p.body[2].visibility, 0.0f);
    EXPECT_EQ(p.body[3].world_flag, 1.0f);
    EXPECT_EQ(p.body[3].world_z, 3.0f);
    EXPECT_EQ(p.sequence, 42u);
    EXPECT_EQ(p.hand_count, 0u);
}

// Points a host placed from the hand tracker are kept through reading and writing; a line without the
// mark has none, as every session written before it.
TEST(SessionReader, KeepsFusedPoints) {
    const std::string line = "{\"t_ms\":0,\"aspect\":1,\"body\":" + good_body + ",\"hands\":[],\"fused\":[\"right_wrist\",\"left_wrist\"]}";
    std::istringstream in(line + "\n{\"t_ms\":5,\"aspect\":1,\"body\":" + good_body + "}\n");
    const Session s = read_session(in, "f");
    EXPECT_EQ(s.frames[0].fused, fused_left_wrist | fused_right_wrist);
    EXPECT_EQ(s.frames[1].fused, 0u);
    const std::string written = format_frame(s.frames[0].packet, 0, s.frames[0].fused);
    EXPECT_NE(written.find(",\"fused\":[\"left_wrist\",\"right_wrist\"]}"), std::string::npos) << written;
    std::uint32_t again = 0;
    parse_frame(written, nullptr, &again);
    EXPECT_EQ(again, s.frames[0].fused);
    EXPECT_EQ(format_frame(s.frames[1].packet, 1).find("fused"), std::string::npos);
}

TEST(SessionWriter, RoundTripsScenePackets) {
    scene::Scene s;
    s.show_hand(HandSide::left, Gesture::v).show_hand_at({4.5f, 6.0f}, scene::hand_shape(Gesture::fist));
    std::vector<orv_packet> packets{s.packet(), s.advance().packet(), s.advance(5).set_time(400).packet()};
    packets[1].hand_world_mask = 1;  // second hand without world coordinates
    packets[2].body[4].z = NAN;
    std::ostringstream out;
    write_session(out, packets);
    std::istringstream in(out.str());
    const Session back = read_session(in, "rt");
    ASSERT_EQ(back.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        const orv_packet& a = packets[f];
        const orv_packet& b = back.frames[f].packet;
        EXPECT_EQ(a.timestamp_ms, b.timestamp_ms);
        EXPECT_EQ(a.sequence, b.sequence);
        EXPECT_EQ(a.aspect, b.aspect);
        EXPECT_EQ(a.hand_count, b.hand_count);
        EXPECT_EQ(a.hand_world_mask, b.hand_world_mask);
        for (std::size_t i = 0; i < 33; ++i) {
            EXPECT_EQ(a.body[i].x, b.body[i].x);
            EXPECT_EQ(a.body[i].y, b.body[i].y);
            EXPECT_EQ(a.body[i].visibility, b.body[i].visibility);
            EXPECT_EQ(std::isnan(a.body[i].z), std::isnan(b.body[i].z));
            EXPECT_EQ(a.body[i].world_y, b.body[i].world_y);
        }
        for (std::size_t h = 0; h < a.hand_count; ++h) {
            for (std::size_t j = 0; j < 21; ++j) {
                EXPECT_EQ(a.hands[h].landmarks[j].x, b.hands[h].landmarks[j].x);
                EXPECT_EQ(a.hands[h].landmarks[j].z, b.hands[h].landmarks[j].z);
            }
        }
    }
    EXPECT_EQ(out.str().find("\"sequence\""), out.str().rfind("\"sequence\""));  // only the jump is written
}

}  // namespace
}  // namespace orv::host
