// Hand observations from raw hand and body frames: never fail, and keep the properties of
// check_observations. Input: one flag byte (bit 0: both frames share time stamp and sequence), the hands
// frame, then the body frame.
// Hands that hands::valid refuses are dropped first, as the C interface does.
#include <cstddef>
#include <cstdint>

#include "support/target.hpp"
#include "hands/addon.hpp"
#include "hands/fingers.hpp"
#include "support/frame_script.hpp"
#include "support/observations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orv;
    fuzz::ByteReader in(data, size);
    const std::uint8_t flags = in.byte();
    hands::Frame hands = fuzz::read_hands(in);
    const Frame frame = fuzz::read_frame(in);
    if ((flags & 1) != 0) {
        hands.timestamp_ms = frame.timestamp_ms;
        hands.sequence = frame.sequence;
    }
    // Only hands that hands::valid accepts are ever stored, packed from the first slot.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < hands.count; ++i) {
        if (hands::valid(hands.hands[i])) hands.hands[kept++] = hands.hands[i];
    }
    hands.count = kept;
    fuzz::check_observations(hands::hand_observations(hands, frame), hands, frame);
    return 0;
}
