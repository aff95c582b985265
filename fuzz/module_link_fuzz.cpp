// libFuzzer target for the request/reply layer: ModuleLink over a scripted
// line on a manual clock. The input is a line speed and a run of requests;
// for each, what arrives on the line after it is written and when: raw bytes,
// replies whose SEQ, CMD and STATUS the input picks (so matching and stale
// ones are both easy to reach), events, a hang-up. Checked on every request:
//  - an answer is a reply with the request's SEQ and CMD that came in on the
//    line;
//  - the call returns by its deadline: the request's wire time, the reply
//    window and room for two whole frames with their gaps, never later;
//  - a reply that arrives whole, alone and within the window is taken, also
//    when the reader is kept away from the line for a while (a stall the
//    input places), and a stall makes the call no longer than it lasts;
//  - so is a reply that arrives whole within the window amid any noise
//    before and after it, no later than one frame time (the longest frame's
//    wire time and the gap) after it came, plus any stall; only noise that
//    forms a valid frame with the reply's first bytes may hide it;
//  - the SEQ goes up by one for every request that was framed;
//  - the line counts as down only once it hung up, and stays down.
#include <algorithm>
#include <numeric>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "control/frame_codec.h"
#include "control/module_link.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_line.h"

namespace {

using Bytes = std::vector<uint8_t>;

using fuzz::check;
using fuzz::validFrameAcross;
using fuzz::Script;

Bytes take(Script& script, size_t n) {
    const std::span<const uint8_t> part = script.bytes(n);
    return Bytes(part.begin(), part.end());
}

struct Arrival {
    int64_t delayMs;  // after the request's write
    Bytes bytes;
    bool hangUp = false;
};

constexpr int Speeds[] = {9600, 19200, 38400};
constexpr int MaxRequests = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    ManualClock clock;
    ScriptedLine line(clock);
    const Trace trace(false);
    ModuleLink link(clock, trace);
    const int baud = Speeds[script.byte() % 3];
    link.attach(line, baud);
    const int64_t gap = codec::interByteGapMs(baud);

    Bytes delivered;  // every byte the line has handed over or will
    bool hangUpPlanned = false;
    bool hungUp = false;
    for (int n = 0; n < MaxRequests && !script.done(); ++n) {
        const uint8_t cmd = script.byte();
        const Bytes requestData = take(script, script.byte() % 80);  // past 76 cannot be framed
        const uint8_t seq = link.nextSeq();
        const uint8_t arrivals = script.byte() % 6;

        // What comes back, relative to the write.
        std::vector<Arrival> plan;
        for (int k = 0; k < arrivals; ++k) {
            const uint8_t head = script.byte();
            Arrival arrival{static_cast<int64_t>(script.byte()) * (head & 0x80 ? 4 : 1), {}};
            switch (head & 3) {
            case 0:
                arrival.bytes = take(script, script.byte() % 100);
                break;
            case 1: {
                // A reply; SEQ and CMD off by what the input says (0: the one awaited).
                const uint8_t seqOff = script.byte() % 4 == 0 ? 0 : script.byte();
                const uint8_t cmdOff = script.byte() % 4 == 0 ? 0 : script.byte();
                const uint8_t status = script.byte() % 5;
                arrival.bytes = codec::encode(codec::Reply{static_cast<uint8_t>(seq + seqOff),
                                                           static_cast<uint8_t>(cmd + cmdOff), status,
                                                           take(script, script.byte() % 8)});
                break;
            }
            case 2:
                arrival.bytes = codec::encode(codec::Event{script.byte(), take(script, script.byte() % 4)});
                break;
            case 3:
                arrival.hangUp = (head & 0x40) != 0;
                if (!arrival.hangUp) arrival.bytes = {codec::StartOfFrame, static_cast<uint8_t>(script.byte())};
                break;
            }
            plan.push_back(std::move(arrival));
        }
        if (script.byte() == 0xFF) line.failWrites();
        // The reader kept away from the line for a while after the write.
        const uint8_t stallHead = script.byte();
        const int64_t stallAt = stallHead & 0x80 ? script.byte() % 64 : -1;
        const int64_t stallFor = stallAt >= 0 ? script.byte() : 0;

        // The case where the answer must be taken: the awaited reply, whole,
        // in one piece within the window, nothing else, nothing left over.
        const Bytes request = codec::encode(codec::Request{seq, cmd, requestData});
        const int64_t window = codec::wireTimeMs(request.size(), baud) + ModuleLink::ReplyWindowMs;
        const auto awaited = [&](const Bytes& bytes) {
            const std::optional<codec::Message> parsed =
                bytes.size() > 4 ? codec::parseBody(std::span(bytes).subspan(2, bytes.size() - 4)) : std::nullopt;
            const auto* reply = parsed ? std::get_if<codec::Reply>(&*parsed) : nullptr;
            return reply && reply->seq == seq && reply->cmd == cmd && codec::encode(*reply) == bytes;
        };
        const bool quietBefore = !hangUpPlanned && !link.holdsPartialFrame() && line.pendingBytes() == 0;
        const bool clean = plan.size() == 1 && !plan[0].hangUp && plan[0].delayMs <= window && quietBefore;
        Bytes cleanReply;
        if (clean && awaited(plan[0].bytes)) cleanReply = plan[0].bytes;

        // The bytes in the order the line hands them over (by time, and in
        // the plan's order at one time), and where the first awaited reply
        // within the window stands among them.
        bool amidNoise = quietBefore;
        Bytes stream;
        std::optional<size_t> replyOffset;
        int64_t replyDelay = 0;
        {
            std::vector<size_t> order(plan.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return plan[a].delayMs < plan[b].delayMs; });
            for (const size_t k : order) {
                if (plan[k].hangUp) amidNoise = false;
                if (!replyOffset && plan[k].delayMs <= window && awaited(plan[k].bytes)) {
                    replyOffset = stream.size();
                    replyDelay = plan[k].delayMs;
                }
                stream.insert(stream.end(), plan[k].bytes.begin(), plan[k].bytes.end());
            }
        }

        bool written = false;
        line.onWrite = [&](std::span<const uint8_t>, int64_t at) {
            written = true;
            if (stallAt >= 0) line.stallAt(at + stallAt, stallFor);
            for (const Arrival& arrival : plan) {
                if (arrival.hangUp && !hangUpPlanned) {
                    line.hangUpAt(at + arrival.delayMs);
                    hangUpPlanned = true;
                }
                line.arriveAt(at + arrival.delayMs, arrival.bytes);
                delivered.insert(delivered.end(), arrival.bytes.begin(), arrival.bytes.end());
            }
        };
        const int64_t before = clock.nowMs();
        const ModuleLink::Result result = link.transact(cmd, requestData);
        const int64_t took = clock.nowMs() - before;
        line.cancelStalls();

        check(took <= window + 2 * (codec::wireTimeMs(codec::MaxFrame, baud) + gap) + stallFor,
              "a call ran past its deadline");
        if (request.empty()) {
            check(!written && result.outcome != ModuleLink::Outcome::Answered, "an unframable request went out");
            check(link.nextSeq() == seq, "the SEQ moved without a request");
        } else {
            check(link.nextSeq() == static_cast<uint8_t>(seq + 1), "the SEQ did not go up by one");
        }
        if (result.outcome == ModuleLink::Outcome::Answered) {
            check(result.reply.seq == seq && result.reply.cmd == cmd, "a reply to another request was taken");
            const Bytes frame = codec::encode(result.reply);
            check(std::search(delivered.begin(), delivered.end(), frame.begin(), frame.end()) != delivered.end(),
                  "a reply was taken that never came in");
        }
        if (!cleanReply.empty() && written)
            check(result.outcome == ModuleLink::Outcome::Answered && codec::encode(result.reply) == cleanReply,
                  "a clean reply within the window was missed");
        if (amidNoise && replyOffset && written && !validFrameAcross(stream, *replyOffset)) {
            check(result.outcome == ModuleLink::Outcome::Answered, "a reply amid noise within the window was missed");
            check(took <= replyDelay + codec::wireTimeMs(codec::MaxFrame, baud) + gap + 1 + stallFor,
                  "a reply amid noise came out later than one frame time after it");
        }
        if (result.outcome == ModuleLink::Outcome::LineDown) {
            check(line.hungUp(), "line down without a hang-up");
            hungUp = true;
        }
        if (hungUp) check(!link.pollIdle(), "a hung-up line came back");
        // Events are kept, in bounds.
        check(link.takeEvents().size() <= ModuleLink::MaxPendingEvents, "events beyond their cap");
        line.onWrite = nullptr;
    }
    return 0;
}
