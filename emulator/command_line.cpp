/*
 * Turns the program's arguments into a CommandLine and writes the usage and manual texts from the
 * same rows. parseCommandLine looks a name up in OptionRows, whose handlers fill a ParseState, and
 * among the commands that carry an option name, whose setters write the line conditions directly.
 * optionTable merges both kinds into one list, which usageText and manLists lay out through their
 * own formatters. The help strings are built at start-up and the tables hold views into them, so
 * their order of definition counts. Nothing is printed here: the caller acts on the returned
 * action or error.
 */
#include "emulator/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "discovery/auto_scan.h"
#include "discovery/split.h"
#include "emulator/commands.h"
#include "emulator/module.h"

namespace emulator {

namespace {

// Used when neither --model nor --identity is given. It does not pass the check that --model
// makes, so it must be a name identityFor knows: the parser dereferences the result.
constexpr std::string_view DefaultModel = "FWR-K0941";

struct ParseState {
    CommandLine line;
    std::string model{DefaultModel};
    std::string identity;
};

// The speeds the module can be set to, slowest first.
std::vector<std::string> speeds() {
    std::vector<std::string> list = discovery::scanSpeeds();
    // Compared as numbers: as text, "19200" would come before "9600".
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    return list;
}

// Objects in one source file are initialised in order of definition, so this must stay above
// SpeedHelp, which reads it, and ModelHelp and SpeedHelp must stay above OptionRows, which keeps
// views into them.
const std::string SpeedWords = discovery::join(speeds(), ", ", " or ");

const std::string ModelHelp = [] {
    std::vector<std::string> identityWords, modelWords;
    for (const Firmware& f : firmware()) {
        identityWords.emplace_back(f.identityWord);
        if (!f.modelWord.empty()) modelWords.emplace_back(f.modelWord);
    }
    return "an identity word (" + discovery::join(identityWords, ", ", ", ") + ") or a model word (" +
           discovery::join(modelWords, ", ", ", ") + "); default " + std::string(DefaultModel);
}();

const std::string SpeedHelp = SpeedWords + " (default " + std::to_string(Options{}.baud) +
                              "): the only speed at which the module hears requests";

struct OptionRow {
    OptionInfo info;
    // Takes the option's value (empty for a switch); an empty result, or what
    // is wrong with the value.
    std::string (*apply)(ParseState&, const std::string& value);
};

bool validIdentity(const std::string& text) {
    if (text.empty() || text.size() > MaxIdentity) return false;
    // Printable ASCII only, from space to tilde, so an accented letter fails on its UTF-8 bytes.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// The folder a link is made in has to be there: the emulator makes the link,
// not the folders above it.
std::string checkLinkFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "link" gives ".", "/link" gives "/" and "/tmp/a/link" gives "/tmp/a". A slash at index 0 is
    // its own case, since cutting there would leave an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "the folder " + folder + " for --link " + path + " does not exist (create it first: mkdir -p " +
                   folder + ")";
        return "the folder " + folder + " for --link " + path + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return folder + " (for --link " + path + ") is not a folder";
    return {};
}

// A switch: sets its flag.
template <bool Options::*Flag>
std::string turnOn(ParseState& s, const std::string&) {
    // The flag is a template argument and not a captured value, so that each switch gets a plain
    // function, which is what the apply pointer can hold.
    s.line.options.*Flag = true;
    return {};
}

// Asks for something other than a run.
template <CommandLine::Action What>
std::string ask(ParseState& s, const std::string&) {
    s.line.action = What;
    return {};
}

// A row's value text decides how it is parsed: empty makes a switch. The row named "help" also
// marks where optionTable inserts the commands' options, so renaming it would drop them from the
// help texts while they still parsed.
const OptionRow OptionRows[] = {
    {{"model", "<name>", ModelHelp},
     [](ParseState& s, const std::string& v) -> std::string {
         if (!identityFor(v)) return "unknown model " + v;
         s.model = v;
         return {};
     }},
    {{"identity", "<text>",
      "the whole identity text instead, 1 to 64 printable characters, e.g. \"FWR-X9999 V0.01\" for an unknown "
      "firmware"},
     [](ParseState& s, const std::string& v) -> std::string {
         if (!validIdentity(v)) return "the identity text must be 1 to 64 printable characters";
         // Beats --model wherever the two stand on the command line, since the choice between them
         // is made after the last argument.
         s.identity = v;
         return {};
     }},
    {{"speed", "<baud>", SpeedHelp},
     [](ParseState& s, const std::string& v) -> std::string {
         const std::vector<std::string> known = speeds();
         // The text itself has to match, so "09600" is refused although stoi would read it as
         // 9600; the conversion below then sees only texts from the list.
         if (std::find(known.begin(), known.end(), v) == known.end()) return "speed must be " + SpeedWords + ", not " + v;
         s.line.options.baud = std::stoi(v);
         return {};
     }},
    {{"link", "<path>",
      "publish the slave device as a symbolic link at path, in a folder that exists; a stale link there is "
      "replaced, and the link is removed on exit if it still points to this emulator"},
     [](ParseState& s, const std::string& v) -> std::string {
         if (v.empty()) return "--link needs a path";
         if (std::string error = checkLinkFolder(v); !error.empty()) return error;
         s.line.options.link = v;
         return {};
     }},
    {{"silent", "", "start silent: requests are logged but not answered until \"silent off\""},
     turnOn<&Options::silent>},
    {{"pace-input", "",
      "hear a request only once its bytes have crossed the line at its speed (10 bit times per byte from its "
      "first byte), as a real serial line delivers it, instead of when the pseudo-terminal hands it over"},
     turnOn<&Options::paceInput>},
    {{"stay", "", "keep running when standard input closes (for scripts that run it in the background)"},
     turnOn<&Options::stay>},
    {{"help", "", "print the usage, with these lists, and exit (also -h)"},
     ask<CommandLine::Action::Help>},
    {{"version", "", "print the version and exit"},
     ask<CommandLine::Action::Version>},
    {{"help-man", "", "print the lists of options, commands and output lines as man(7) source and exit"},
     ask<CommandLine::Action::HelpMan>},
};

struct OutputLine {
    std::string_view line;
    std::string_view meaning;
};

// Shown as text only: nothing links a row to the say call that prints the line, so both have to be
// changed together.
const OutputLine OutputLines[] = {
    {"READY <slave path>", "listening on that slave device"},
    {"CLIENT open|closed", "a client opened or closed the port"},
    {"REQ seq=<n> cmd=0x<hh> data=<hex>", "a request was received"},
    {"REP seq=<n> cmd=0x<hh> status=<n> data=<hex> [garbled]", "a reply went out"},
    {"AUTOMODE on|off, PIN <pin> <value>, PORT 0x<hh>", "a request changed the module's state"},
    {"IGNORED n=<bytes> speed=<baud> [format]", "bytes heard at another speed or character format"},
    {"MALFORMED body=<hex>, UNEXPECTED type=0x<hh>", "frames dropped"},
    {"IRQ <pin>, NOISE <n>", "unsolicited output was sent"},
    {"DROPPED <what> (port closed)", "output lost because no client had the port open"},
    {"DRIVE, SILENT, LATE, REFUSE, GARBLE, ADAPTER-LATENCY, NOISE-RATE, TRICKLE, TRICKLE-BYTES, STATE", "a command took effect"},
    {"ERROR <reason>: <command>", "a command line that was not understood"},
    {"BYE", "exiting"},
};

// "name args" as help shows an entry.
std::string term(std::string_view prefix, std::string_view name, std::string_view args) {
    std::string t(prefix);
    t += name;
    if (!args.empty()) (t += ' ') += args;
    return t;
}

// One entry of the usage text: the term, then its text filled to the width
// beside it, or below it when the term is too long.
void usageEntry(std::string& out, const std::string& what, std::string_view text) {
    // A term of 22 characters ends at column 24 and keeps two spaces before the text at 26. One of
    // 23 sends the text to the next line, where at = 0 makes the padding the full 26.
    constexpr size_t Indent = 2, Column = 26, Width = 79;
    out += std::string(Indent, ' ') + what;
    size_t at = Indent + what.size();
    if (at + 2 > Column) {
        out += '\n';
        at = 0;
    }
    bool lineStart = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        // True for the first word only: after a wrap the indent is already written, and the word
        // follows it directly.
        if (lineStart) {
            out += std::string(Column - at, ' ');
            at = Column;
        } else if (at + 1 + word.size() > Width) {
            // The 1 in the test counts the space that would come before the word. A word wider
            // than the 53 columns beside the indent still goes out whole.
            out += '\n' + std::string(Column, ' ');
            at = Column;
        } else {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineStart = false;
        pos = end + 1;
    }
    out += '\n';
}

// Text for man(7): backslashes and a leading control character escaped.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else out += c;
    }
    // At the start of a line roff would take a dot or an apostrophe as a request; \& prints
    // nothing and prevents that. Only the first character is looked at, so the text must hold no
    // line breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A term for man(7): the fixed words bold, "<placeholders>" italic, minus
// signs as such.
std::string roffTerm(std::string_view text) {
    // "--speed <baud>" becomes "\fB\-\-speed \fIbaud\fB\fR": the brackets turn into font changes
    // and are not printed. The leading \fB also keeps a term from starting its line with a control
    // character.
    std::string out = "\\fB";
    for (char c : text) {
        if (c == '<') out += "\\fI";
        else if (c == '>') out += "\\fB";
        else if (c == '-') out += "\\-";
        else if (c == '\\') out += "\\e";
        else out += c;
    }
    return out + "\\fR";
}

}  // namespace

// The commands that also set their state from the start, as options.
std::vector<const Command*> commandOptions() {
    std::vector<const Command*> out;
    for (const Command& c : commands())
        if (!c.option.empty()) out.push_back(&c);
    return out;
}

// The list is built on the first call and kept, so the returned span stays valid; the views in it
// point to strings and tables that live as long as the program.
std::span<const OptionInfo> optionTable() {
    // The public part of every row, in table order, with the commands that
    // are options too before the ones that ask for something else than a run.
    static const auto infos = [] {
        std::vector<OptionInfo> v;
        for (const OptionRow& row : OptionRows) {
            if (row.info.name == "help")
                for (const Command* c : commandOptions()) v.push_back({c->option, c->args, c->help});
            v.push_back(row.info);
        }
        return v;
    }();
    return infos;
}

// args must start after the program name, since a word without "--" is refused. Options are
// applied from left to right, so a repeated one keeps its last value, and the first mistake ends
// the parse.
std::optional<CommandLine> parseCommandLine(std::span<char* const> args, std::string& error) {
    ParseState state;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h") {
            state.line.action = CommandLine::Action::Help;
            return state.line;
        }
        if (!arg.starts_with("--")) {
            error = "unexpected argument " + std::string(arg);
            return std::nullopt;
        }
        const size_t eq = arg.find('=');
        // For "--speed=9600" eq is 7, and five characters from index 2 give "speed". Only the
        // first equals sign splits, so a value may contain others.
        const std::string_view name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
        const auto row = std::find_if(std::begin(OptionRows), std::end(OptionRows),
                                      [&](const OptionRow& r) { return r.info.name == name; });
        const std::vector<const Command*> asCommands = commandOptions();
        const auto command = std::find_if(asCommands.begin(), asCommands.end(),
                                          [&](const Command* c) { return c->option == name; });
        if (row == std::end(OptionRows) && command == asCommands.end()) {
            error = "unknown option --" + std::string(name);
            return std::nullopt;
        }
        const std::string_view takes = row != std::end(OptionRows) ? row->info.value : (*command)->args;
        std::string value;
        if (takes.empty()) {
            if (eq != std::string_view::npos) {
                error = "--" + std::string(name) + " takes no value";
                return std::nullopt;
            }
        } else if (eq != std::string_view::npos) {
            // May be empty, as in "--link="; that counts as given, and the option's own check
            // judges it.
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "--" + std::string(name) + " needs " + std::string(takes);
            return std::nullopt;
        }
        if (row == std::end(OptionRows)) {
            // The command's own check, on the conditions the line starts with.
            error = (*command)->set(state.line.options.line, {value});
            if (!error.empty()) {
                error = "--" + std::string(name) + " takes " + error + ", not " + value;
                return std::nullopt;
            }
            continue;
        }
        error = row->apply(state, value);
        if (!error.empty()) return std::nullopt;
        // Asking for help or the version needs nothing else to be right.
        if (state.line.action != CommandLine::Action::Run) return state.line;
    }
    // Reached only for a run; the other actions return earlier without an identity being chosen. A
    // model given by option was checked when it was applied, which the dereference relies on.
    state.line.options.identity = state.identity.empty() ? *identityFor(state.model) : state.identity;
    return state.line;
}

std::string usageText() {
    std::string out =
        "Usage: tarvolin-emulator [options]\n"
        "\n"
        "Plays one I/O module with twelve pins on a pseudo-terminal. Clients open the\n"
        "slave device (printed as \"READY <path>\") as their serial port.\n"
        "\n"
        "Options (--option value and --option=value are the same):\n";
    for (const OptionInfo& o : optionTable()) usageEntry(out, term("--", o.name, o.value), o.help);
    out += "\nCommands on standard input, one per line (end of input, SIGINT, SIGTERM and\nSIGHUP exit as quit does):\n";
    for (const Command& c : commands()) usageEntry(out, term("", c.name, c.args), c.help);
    out += "\nStandard output, one line per event, flushed at once:\n";
    for (const OutputLine& o : OutputLines) usageEntry(out, std::string(o.line), o.meaning);
    return out;
}

std::string manLists() {
    std::string out = ".SH OPTIONS\n"
                      "Each option that takes a value takes it as the next argument or after an equals sign:\n"
                      "\\fB\\-\\-speed 9600\\fR and \\fB\\-\\-speed=9600\\fR are the same.\n";
    // .TP takes the next line as the term and what follows as its text, so the term has to stay on
    // one line.
    for (const OptionInfo& o : optionTable())
        out += ".TP\n" + roffTerm(term("--", o.name, o.value)) + "\n" + roff(o.help) + "\n";
    out += ".SH COMMANDS\n"
           "Commands arrive on standard input, one per line; they change how the module behaves on its line.\n";
    for (const Command& c : commands())
        out += ".TP\n" + roffTerm(term("", c.name, c.args)) + "\n" + roff(c.help) + "\n";
    out += ".SH OUTPUT\n"
           "Standard output carries one line per event, flushed at once, so that a test can wait for what the "
           "module saw.\n";
    for (const OutputLine& o : OutputLines) out += ".TP\n" + roffTerm(o.line) + "\n" + roff(o.meaning) + "\n";
    return out;
}

}  // namespace emulator
