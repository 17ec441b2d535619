#include "host/session/session_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/temp_directory.hpp"
#include "host/session/session.hpp"
#include "support/tool_run.hpp"

namespace orv::host {
namespace {

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

orv_packet frame(std::int64_t t_ms, std::uint64_t sequence) {
    orv_packet packet = parse_frame("{\"t_ms\":0,\"aspect\":1,\"body\":[]}", nullptr);
    packet.timestamp_ms = t_ms;
    packet.sequence = sequence;
    return packet;
}

std::vector<std::uint64_t> sequences(const std::string& path) {
    std::vector<std::uint64_t> out;
    for (const SessionFrame& f : load_session(path).frames) out.push_back(f.packet.sequence);
    return out;
}

class SessionWriterTest : public ::testing::Test {
protected:
    orv::testing::TempDirectory directory;
    std::string path = (directory / "live.jsonl").string();
    std::string config = (directory / "config.json").string();
};

// The file numbers frames itself: one more for each frame its page numbered higher than all before, the
// same for one it did not (which the library ignores, live and on replay alike). A page's own numbers,
// however large, never reach the file; a later page continues a second after the last frame.
// A page's hand-seen wrists stay marked in the recording, so its replay tells them from tracked ones.
TEST_F(SessionWriterTest, KeepsThePagesFusedPoints) {
    std::string body = "[";
    for (int i = 0; i < 33; ++i) body += std::string(i > 0 ? "," : "") + "[0.5,0.5,0,1]";
    body += "]";
    std::uint32_t fused = 0;
    const orv_packet packet = parse_frame("{\"t_ms\":0,\"aspect\":1,\"body\":" + body + ",\"fused\":[\"right_wrist\"]}",
                                          nullptr, &fused);
    {
        SessionWriter writer(path, config, false);
        EXPECT_EQ(writer.write(1, packet, fused), "");
        EXPECT_EQ(writer.write(1, frame(100, 2)), "");
    }
    const Session back = load_session(path);
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames[0].fused, fused_right_wrist);
    EXPECT_EQ(back.frames[1].fused, 0u);
}

TEST_F(SessionWriterTest, NumbersFramesInTheirOrderWhateverThePagesSent) {
    struct Sent {
        std::uint64_t page;
        std::int64_t t_ms;
        std::uint64_t sequence;
        std::uint64_t written;
    };
    const std::vector<Sent> sent{
        {1, 0, largest - 3, 1}, {1, 100, largest - 1, 2}, {1, 200, largest - 1, 2},  // not after the one before
        {1, 300, 7, 2},                                                               // earlier still
        {1, 400, largest, 3},
        {2, 0, 1, 4}, {2, 100, 2, 5},                                                 // the next page
    };
    SessionWriter writer(path, config, false);
    for (const Sent& s : sent) {
        if (s.page == 2) writer.end(1);
        EXPECT_EQ(writer.write(s.page, frame(s.t_ms, s.sequence)), "");
    }
    EXPECT_EQ(writer.write(3, frame(500, 3)), "");  // a page while another is written: left out
    std::vector<std::uint64_t> expected;
    for (const Sent& s : sent) expected.push_back(s.written);
    EXPECT_EQ(sequences(path), expected);
    EXPECT_EQ(load_session(path).frames.back().packet.timestamp_ms, 1500);
}

// A file whose numbers leave no room for another run is refused before a byte is written; one with room
// is continued after its largest number.
TEST_F(SessionWriterTest, ContinuesAFileOnlyWhereItsSequenceNumbersLeaveRoom) {
    const std::string near_end = "{\"t_ms\":0,\"sequence\":" + std::to_string(largest - 1) + ",\"aspect\":1,\"body\":[]}\n";
    test::write_text(path, near_end);
    try {
        SessionWriter writer(path, config, true);
        ADD_FAILURE() << "continued a file at sequence " << largest - 1;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too near the largest there is for another run"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::slurp(path), near_end);

    const std::uint64_t roomy = std::uint64_t{1} << 40;
    test::write_text(path, "{\"t_ms\":5,\"sequence\":" + std::to_string(roomy) + ",\"aspect\":1,\"body\":[]}\n" +
                               "{\"t_ms\":6,\"sequence\":3,\"aspect\":1,\"body\":[]}\n");
    {
        SessionWriter writer(path, config, true);
        EXPECT_EQ(writer.write(1, frame(0, largest)), "");
        EXPECT_EQ(writer.write(1, frame(10, 1)), "");
    }
    EXPECT_EQ(sequences(path), (std::vector<std::uint64_t>{roomy, 3, roomy + 1, roomy + 1}));
    EXPECT_EQ(load_session(path).frames[2].packet.timestamp_ms, 1006);
}

}  // namespace
}  // namespace orv::host
