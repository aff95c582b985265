// tarvolin-emulator: one twelve-pin module on a pseudo-terminal, for demos,
// tests and benchmarks of the panel and its device control.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "emulator/emulator.h"

namespace {

const char Usage[] = R"(Usage: tarvolin-emulator [options]

Plays one I/O module with twelve pins on a pseudo-terminal. Clients open the
slave device (printed as "READY <path>") as their serial port.

Options:
  --model <name>      identity word (FWR0317, FWR-K0317, IMG-K0852, FWR-K0874,
                      FWR-K0925, FWR-K0941) or model word (ZD6, ZD6-01, ZD6-02,
                      TKV350, TKV350A); default FWR-K0941
  --identity <text>   the whole identity text instead, 1 to 64 printable
                      characters, e.g. "FWR-X9999 V0.01"
  --speed <baud>      9600, 19200 or 38400 (default 19200); the only speed at
                      which the module hears requests
  --link <path>       publish the slave device as a symbolic link at <path>
                      (a stale link there is replaced; removed on exit)
  --silent            start silent (no answers until "silent off")
  --stay              keep running when standard input closes
  --help              this text

Commands on standard input, one per line:
  irq <pin>              send an interrupt event for pin 0..11 now
  drive <pin> <0|1|none> something outside drives a released pin (or lets go)
  silent on|off          stop / start answering requests
  noise <n>              send n random bytes now (1..65536)
  late <ms>              answer every request after <ms> ms (0: promptly)
  refuse on|off          answer every request with STATUS 1 (unknown command)
  garble on|off          corrupt the CRC of every reply
  state                  print auto mode and the twelve pin levels
  quit                   exit (so do end of input without --stay, SIGINT, SIGTERM)

Standard output, one line per event, flushed at once:
  READY <slave path>                      listening
  CLIENT open | CLIENT closed             a client opened / closed the port
  REQ seq=<n> cmd=0x<hh> data=<hex>       a request was received
  REP seq=<n> cmd=0x<hh> status=<n> data=<hex> [garbled]   a reply was sent
  PIN <pin> <value> | PORT 0x<hh> | AUTOMODE on|off        a request changed state
  IGNORED n=<bytes> speed=<baud> [format] bytes heard at another speed or format
  MALFORMED body=<hex> | UNEXPECTED type=0x<hh>            frames dropped
  IRQ <pin> | NOISE <n> | DROPPED <what> (port closed)     unsolicited output
  DRIVE, SILENT, REFUSE, GARBLE, LATE, STATE               commands taking effect
  ERROR <reason>: <command>               a command line that was not understood
  BYE                                     exiting
)";

bool validIdentity(const std::string& text) {
    if (text.empty() || text.size() > emulator::MaxIdentity) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tarvolin-emulator: %s\nTry --help.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    emulator::Options options;
    std::string model = "FWR-K0941";
    std::string identity;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--model") {
            if (!value(model)) return fail("--model needs a name");
        } else if (arg == "--identity") {
            if (!value(identity)) return fail("--identity needs a text");
            if (!validIdentity(identity)) return fail("the identity text must be 1 to 64 printable characters");
        } else if (arg == "--speed") {
            if (!value(v)) return fail("--speed needs a rate");
            if (v == "9600" || v == "19200" || v == "38400") options.baud = std::stoi(v);
            else return fail("speed must be 9600, 19200 or 38400");
        } else if (arg == "--link") {
            if (!value(options.link) || options.link.empty()) return fail("--link needs a path");
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--stay") {
            options.stay = true;
        } else {
            return fail("unknown option " + std::string(arg));
        }
    }
    if (!identity.empty()) {
        options.identity = identity;
    } else if (auto text = emulator::identityFor(model)) {
        options.identity = *text;
    } else {
        return fail("unknown model " + model);
    }
    return emulator::Emulator(std::move(options)).run();
}
