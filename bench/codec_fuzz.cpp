// libFuzzer target for the frame decoder (Clang only: -DTARVOLIN_FUZZ=ON).
// The input is a byte stream; every fourth byte of it also moves the clock,
// so that pauses cut frames at arbitrary places. Whatever comes in, the
// decoder must stay within one frame of memory and hand out only bodies that
// are valid frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "control/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    codec::FrameDecoder decoder(20);
    int64_t now = 0;
    size_t i = 0;
    while (i < size) {
        // A control byte: low bits the chunk length, high bits the pause before it.
        const uint8_t control = data[i++];
        now += (control >> 5) * 8;
        const size_t n = std::min<size_t>((control & 0x1F) + 1, size - i);
        decoder.feed({data + i, n}, now);
        i += n;
        if (decoder.buffered() > codec::MaxFrame) std::abort();
        while (auto body = decoder.next()) {
            if (body->size() < codec::MinBody || body->size() > codec::MaxBody) std::abort();
            if (auto message = codec::parseBody(*body)) {
                const auto frame = std::visit([](const auto& m) { return codec::encode(m); }, *message);
                if (frame != codec::encodeFrame(*body)) std::abort();
            }
        }
    }
    decoder.expire(now + 1000);
    if (decoder.midFrame()) std::abort();
    return 0;
}
