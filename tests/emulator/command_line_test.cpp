/*
 * Runs the emulator program with one command line at a time and checks its exit code and printed
 * text. Every run goes through runEmulator, which starts the child, gathers its output through a
 * pipe until it ends or time runs out, then reaps it and hands back an Outcome. The fixture
 * supplies the scratch folder that the link cases point into. The help and manual page tests need
 * no folder: they hold the program's output against the option and command tables, which the test
 * reads by calling the emulator's own functions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator/command_line.h"
#include "emulator/commands.h"

// The emulator's command line, run as the user runs it: the built program
// with standard input at its end, so that a command line that is accepted
// starts, says READY and exits at once.

extern char** environ;

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct Outcome {
    // Stays -1 when the pipe or the spawn fails, and is -1 too when a signal ended the child, so
    // it can never pass for the 0 or 2 the tests expect.
    int exitCode = -1;
    std::string out;  // standard output and standard error together
};

Outcome runEmulator(const std::vector<std::string>& args) {
    Outcome result;
    int pipeFds[2];
    // Close-on-exec keeps both original pipe descriptors out of the new program. The copies made
    // by dup2 below do not inherit the flag, so its standard output and error stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // Holds the strings that argv points into. It is filled completely before the first pointer is
    // taken, because growing the vector afterwards could move the strings and leave argv dangling.
    std::vector<std::string> argvStore{TARVOLIN_EMULATOR_BINARY};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    // Generous: the machine may be busy. A run that hangs is killed and fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    for (;;) {
        // Worked out anew each round, so the 20 seconds cover the whole run: after 15 seconds of
        // output, poll may wait at most 5 more. Less than a millisecond left rounds down to 0 and
        // counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero means end of file: the last write end is closed, normally because the child has
        // exited. This works only because the parent closed its own write end before the loop.
        if (n <= 0) break;
        result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The status is read only after waitpid has reaped the child. A run killed at the deadline did
    // not exit by itself and gives -1, though the output gathered so far is kept.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check the
// content.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() / ("tarvolin-emu-cl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // A plain file where a folder is expected, for the --link case that goes through it. The
        // temporary stream closes at the end of the statement, so the file is complete before any
        // child starts.
        std::ofstream(dir / "file") << "not a folder";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

}  // namespace

TEST_F(CommandLine, TakesBothFormsAndNamesWhatIsWrong) {
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;  // a piece of what it prints
    };
    // Several refusals sit just past a limit: 65 letters where 64 are allowed, 256 where 255 is
    // the most, and 7e5, whose three hex digits leave half a byte.
    const Case cases[] = {
        // Accepted: the values reach the module (its line on standard error).
        {{"--speed", "9600"}, 0, "\"FWR-K0941 V2.13\" at 9600 bit/s"},
        {{"--speed=38400", "--model=TKV350"}, 0, "\"FWR-K0925 V2.04\" at 38400 bit/s"},
        {{"--identity=FWR-X9999 V0.01", "--pace-input", "--silent"}, 0, "\"FWR-X9999 V0.01\" at 19200"},
        {{"--link=" + d + "/com3"}, 0, "READY /dev/"},
        {{"--link", d + "/com3"}, 0, "READY /dev/"},
        {{"--version"}, 0, "tarvolin-emulator " TARVOLIN_VERSION "\n"},
        {{"-h"}, 0, "Usage: tarvolin-emulator"},
        // What lies between the module and the host, through the commands' own checks.
        {{"--adapter-latency", "16", "--noise=4000", "--trickle", "15", "--trickle-bytes=7E50"}, 0, "READY /dev/"},
        // Refused, each with its reason.
        {{"--link", d + "/missing/com3"}, 2, "the folder " + d + "/missing for --link " + d + "/missing/com3 does not exist"},
        {{"--link=" + d + "/file/com3"}, 2, d + "/file (for --link " + d + "/file/com3) is not a folder"},
        {{"--link="}, 2, "--link needs a path"},
        {{"--speed"}, 2, "--speed needs <baud>"},
        {{"--speed=57600"}, 2, "speed must be 9600, 19200 or 38400, not 57600"},
        {{"--speed", "19200x"}, 2, "speed must be"},
        {{"--silent=on"}, 2, "--silent takes no value"},
        {{"--model", "TKV351"}, 2, "unknown model TKV351"},
        {{"--identity="}, 2, "1 to 64 printable characters"},
        {{"--identity", std::string(65, 'A')}, 2, "1 to 64 printable characters"},
        {{"--identity", "tab\there"}, 2, "1 to 64 printable characters"},
        {{"--frob"}, 2, "unknown option --frob"},
        {{"--adapter-latency=256"}, 2, "--adapter-latency takes latency 0 to 255 ms, not 256"},
        {{"--noise"}, 2, "--noise needs <rate>"},
        {{"--trickle", "15ms"}, 2, "--trickle takes interval 0 to 60000 ms, not 15ms"},
        {{"--noise-rate", "5"}, 2, "unknown option --noise-rate"},
        {{"--trickle-bytes", "7e5"}, 2, "--trickle-bytes takes 1 to 64 bytes in hex, or random, not 7e5"},
        {{"--speed", "9600", "19200"}, 2, "unexpected argument 19200"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome run = runEmulator(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_THAT(run.out, HasSubstr(c.says));
        // Exit code 2 marks a refused command line, and each refusal must also point to the help,
        // besides giving its own reason.
        if (c.exitCode == 2) {
            EXPECT_THAT(run.out, HasSubstr("Try --help."));
        }
    }
    // The link lived as long as the emulator did.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com3")));
}

TEST(CommandLineHelp, ListsEveryOptionAndCommandOfTheTables) {
    const Outcome help = runEmulator({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream in(help.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Matches only the start of a line, after an indent of exactly two spaces, so a description
    // may follow the entry.
    auto listed = [&](const std::string& entry) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with("  " + entry); });
    };
    for (const emulator::OptionInfo& o : emulator::optionTable()) {
        std::string entry = "--";
        entry += o.name;
        // Appends a space and then the value: name speed with value <baud> gives "--speed <baud>".
        // An option without a value stays bare, with no trailing space.
        if (!o.value.empty()) (entry += ' ') += o.value;
        EXPECT_TRUE(listed(entry)) << entry;
    }
    // With an empty table the loop below would check nothing and still pass.
    ASSERT_FALSE(emulator::commands().empty());
    for (const emulator::Command& c : emulator::commands())
        EXPECT_TRUE(listed(std::string(c.name) + (c.args.empty() ? "" : " ") + std::string(c.args))) << c.name;
}

TEST(CommandLineHelp, ManualPageCarriesTheListsOfTheTables) {
    // The page's option, command and output lists are what --help-man
    // prints; after a change to the tables, paste that output over them.
    const std::string page = readFile(TARVOLIN_EMULATOR_MAN_SOURCE);
    // Stops here if the page could not be read, since the text is then empty.
    ASSERT_THAT(page, StartsWith(".TH TARVOLIN-EMULATOR 1"));
    EXPECT_THAT(page, HasSubstr(emulator::manLists()))
        << "docs/man/tarvolin-emulator.1.in is out of step: replace its OPTIONS, COMMANDS and OUTPUT sections with "
           "the output of tarvolin-emulator --help-man";
    const Outcome man = runEmulator({"--help-man"});
    EXPECT_EQ(man.exitCode, 0);
    // Compared whole, and the captured text includes standard error, so a single stray message
    // there fails the test.
    EXPECT_EQ(man.out, emulator::manLists());
}
