/*
 * Splits a line of standard input into words and carries out the matching row of a static table. A
 * row has either a run function, which acts on the CommandTarget, or a set function, which only
 * changes a LineConditions value. For the second kind runCommand applies the value to the running
 * line and prints the report; the option parser uses the same setters before the line starts. Both
 * kinds return an empty string on success, or else the form the argument should have had.
 */
#include "emulator/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

#include "control/frame_codec.h"
#include "device/pins.h"
#include "device/protocol.h"
#include "emulator/module.h"
#include "emulator/paced_line.h"
#include "emulator/say.h"

namespace emulator {

namespace {

constexpr long MaxNoise = 65536;
// Bounds the trickle interval as well as the delay. The help and error texts spell the limits out
// as numbers, so they have to follow a change here.
constexpr long MaxLateMs = 60000;
// What a USB serial adapter's latency timer can be set to.
constexpr long MaxAdapterLatencyMs = 255;
// Random bytes a second; past the line's own rate (3840 at 38400 bit/s) the
// line is simply full of them.
constexpr long MaxNoiseRate = 100000;

// strtol reads "" as 0 and "12x" as 12, which the empty check and the end check refuse; errno
// catches a number too big for long. On failure out is left untouched.
bool parseNumber(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parsePin(const std::string& text, uint8_t& pin) {
    long number = 0;
    if (!parseNumber(text, 0, pins::Count - 1, number)) return false;
    pin = static_cast<uint8_t>(number);
    return true;
}

// "on" or "off" into `flag`, reported as "<name> on|off".
std::string setSwitch(const std::string& word, bool& flag, const std::string& name) {
    // The returned text says what was expected; runCommand turns it into, say, "ERROR on or off:
    // silent maybe".
    if (word == "on") flag = true;
    else if (word == "off") flag = false;
    else return "on or off";
    say(name + " " + word);
    return {};
}

std::string quit(CommandTarget& t, const Words&) {
    t.quit = true;
    return {};
}

std::string irq(CommandTarget& t, const Words& a) {
    uint8_t pin = 0;
    if (!parsePin(a[0], pin)) return "pin 0 to 11";
    // Goes straight to the line, so silent, garble and late, which apply to replies, do not touch
    // it.
    t.line.send(codec::encode(codec::Event{protocol::event::Interrupt, {pin}}), "IRQ " + a[0], PacedLine::nowNs());
    return {};
}

std::string drive(CommandTarget& t, const Words& a) {
    uint8_t pin = 0;
    if (!parsePin(a[0], pin)) return "pin 0 to 11";
    // Stays empty for "none", which lets the pin float; words other than the three are refused
    // before the module is touched.
    std::optional<uint8_t> level;
    if (a[1] == "0") level = pins::Low;
    else if (a[1] == "1") level = pins::High;
    else if (a[1] != "none") return "level 0, 1 or none";
    t.module.drive(pin, level);
    say("DRIVE " + a[0] + " " + a[1]);
    return {};
}

std::string silent(CommandTarget& t, const Words& a) { return setSwitch(a[0], t.faults.silent, "SILENT"); }

std::string garble(CommandTarget& t, const Words& a) { return setSwitch(a[0], t.faults.garble, "GARBLE"); }

std::string refuse(CommandTarget& t, const Words& a) {
    // Starts from the module's present state, so that a wrong word, which leaves the flag
    // unchanged, makes setRefuse write back the same value.
    bool on = t.module.refusing();
    const std::string error = setSwitch(a[0], on, "REFUSE");
    t.module.setRefuse(on);
    return error;
}

std::string late(CommandTarget& t, const Words& a) {
    long ms = 0;
    if (!parseNumber(a[0], 0, MaxLateMs, ms)) return "delay 0 to 60000 ms";
    t.faults.lateMs = ms;
    say("LATE " + a[0]);
    return {};
}

std::string noise(CommandTarget& t, const Words& a) {
    long n = 0;
    if (!parseNumber(a[0], 1, MaxNoise, n)) return "count 1 to 65536";
    // Static, so the generator is seeded once and later calls go on in its sequence.
    static std::mt19937 source(std::random_device{}());
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (auto& b : bytes) b = static_cast<uint8_t>(source());
    t.line.send(std::move(bytes), "NOISE " + a[0], PacedLine::nowNs());
    return {};
}

// A number from 0 to `hi` into `field`; else what it must be.
template <typename Field>
std::string setNumber(const std::string& word, long hi, Field& field, const char* what) {
    long value = 0;
    if (!parseNumber(word, 0, hi, value)) return what;
    // The cast does not check the range, so hi must fit the field's type.
    field = static_cast<Field>(value);
    return {};
}

std::string adapterLatency(LineConditions& c, const Words& a) {
    return setNumber(a[0], MaxAdapterLatencyMs, c.adapterLatencyMs, "latency 0 to 255 ms");
}

std::string noiseRate(LineConditions& c, const Words& a) {
    return setNumber(a[0], MaxNoiseRate, c.noiseRate, "rate 0 to 100000 bytes a second");
}

std::string trickle(LineConditions& c, const Words& a) {
    return setNumber(a[0], MaxLateMs, c.trickleMs, "interval 0 to 60000 ms");
}

std::string trickleBytes(LineConditions& c, const Words& a) {
    if (a[0] == "random") {
        // An empty list stands for random bytes, which is why an empty hex word is refused below.
        c.trickleBytes.clear();
        return {};
    }
    constexpr size_t MaxBytes = 64;
    const std::string& hex = a[0];
    const auto digit = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
    // An odd count would leave half a byte. The digits are checked before the conversion because
    // stoi throws on a pair that starts with no hex digit and stops early at one such as "7g".
    if (hex.empty() || hex.size() % 2 || hex.size() > 2 * MaxBytes || !std::all_of(hex.begin(), hex.end(), digit))
        return "1 to 64 bytes in hex, or random";
    std::vector<uint8_t> bytes;
    // Two digits at a time: "7e50" gives 0x7e and 0x50.
    for (size_t k = 0; k < hex.size(); k += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    c.trickleBytes = std::move(bytes);
    return {};
}

std::string state(CommandTarget& t, const Words&) {
    std::string line = "STATE automode=";
    line += t.module.autoMode() ? "on" : "off";
    line += " pins=";
    for (uint8_t k = 0; k < pins::Count; ++k) {
        if (k) line += ',';
        line += std::to_string(t.module.readPin(k));
    }
    say(line);
    return {};
}

}  // namespace

std::span<const Command> commands() {
    // Static, because commandOptions keeps pointers to the rows. A row with a set function leaves
    // run null. The option's name may differ from the command's: "--noise 50" sets what noise-rate
    // sets, while the command "noise 50" sends 50 bytes once.
    static const Command table[] = {
        {"irq", "<pin>", "send an interrupt event for pin 0 to 11 now", 1, irq},
        {"drive", "<pin> <0|1|none>",
         "something outside drives the pin: a released pin (value 2) then reads that level; none lets it float "
         "again",
         2, drive},
        {"silent", "on|off", "stop or resume answering requests (they are still logged)", 1, silent},
        {"noise", "<n>", "send n random bytes now (1 to 65536), paced like any output", 1, noise},
        {"late", "<ms>", "answer every request that many milliseconds late (0 to 60000; 0: promptly)", 1, late},
        {"refuse", "on|off", "answer every request with STATUS 1 (unknown command)", 1, refuse},
        {"garble", "on|off", "corrupt the CRC of every reply", 1, garble},
        {"adapter-latency", "<ms>",
         "play a USB serial adapter between the module and the host: bytes to the host are held and released "
         "together at its latency timer's ticks every ms milliseconds (0 to 255), or at once when 62 have "
         "gathered; 0 is a native port",
         1, nullptr, adapterLatency, "adapter-latency"},
        {"noise-rate", "<rate>",
         "random bytes on the line to the host, rate a second on average (0 to 100000; 0: none), where the line "
         "is free: between the module's replies, never inside one",
         1, nullptr, noiseRate, "noise"},
        {"trickle", "<ms>",
         "one stray byte on the line to the host every ms milliseconds (0 to 60000; 0: none), where the line is "
         "free: between the module's replies, never inside one",
         1, nullptr, trickle, "trickle"},
        {"trickle-bytes", "<hex>|random",
         "the stray bytes, in turn: 1 to 64 bytes in hex (7e50 opens a frame of the longest length every other "
         "byte), or random ones (the default)",
         1, nullptr, trickleBytes, "trickle-bytes"},
        {"state", "", "print auto mode and the twelve pin levels", 0, state},
        {"quit", "", "exit, removing the link", 0, quit},
    };
    return table;
}

void runCommand(CommandTarget& target, const std::string& text) {
    std::istringstream in(text);
    Words w;
    for (std::string word; in >> word;) w.push_back(word);
    // A word read from the stream has at least one character, so w[0][0] exists.
    if (w.empty() || w[0][0] == '#') return;
    for (const Command& c : commands()) {
        if (w[0] != c.name) continue;
        std::string error;
        // argc leaves out the name, while w includes it. Checking the count here lets the
        // functions index their arguments without a test.
        if (w.size() != c.argc + 1) {
            error = "usage ";
            error += c.name;
            if (!c.args.empty()) (error += ' ') += c.args;
        } else if (c.set) {
            // A copy, so that a refused argument leaves the running line as it was.
            LineConditions conditions = target.line.conditions();
            error = c.set(conditions, Words(w.begin() + 1, w.end()));
            if (error.empty()) {
                target.line.setConditions(conditions, PacedLine::nowNs());
                std::string report;
                for (const char ch : c.name) report += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                // Prints for instance "NOISE-RATE 50". w[1] is there because the rows with a set
                // function take one argument.
                say(report + " " + w[1]);
            }
        } else {
            error = c.run(target, Words(w.begin() + 1, w.end()));
        }
        // "irq 12" prints "ERROR pin 0 to 11: irq 12".
        if (!error.empty()) say("ERROR " + error + ": " + text);
        return;
    }
    say("ERROR unknown command: " + text);
}

}  // namespace emulator
