// The auto scan against the scripted control: the calls the control sees, in
// order (sleeps and the message box stand among them), and what the window
// shows afterwards.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/auto_scan.h"
#include "discovery/model_catalogue.h"
#include "tests/support/panel_fixture.h"

using fake::FakeModule;
using fake::Panel;
using testing::ElementsAreArray;
using Lines = std::vector<std::string>;

namespace {

const char* const Speeds[] = {"19200", "38400", "9600"};

void append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

// One index whose port opens at every speed; `answersAt` names the speed at
// which a module answers the version request with an unknown identity.
Lines portWithoutMatch(int index, int port, const std::string& answersAt = "") {
    Lines lines{"PortNameAt " + std::to_string(index), "PortOpen",
                "PortNumber <- " + std::to_string(port)};
    for (const char* speed : Speeds) {
        append(lines, {std::string("BaudRate <- ") + speed, "PortOpen <- true", "PortOpen",
                       "RequestVersion 0"});
        if (answersAt == speed) append(lines, {"VersionText", "AutoMode"});
    }
    lines.push_back("PortOpen <- false");
    return lines;
}

Lines indexPassedOver(int index) {
    return {"PortNameAt " + std::to_string(index), "PortOpen <- false"};
}

Lines readPass() {
    Lines lines;
    for (int i = 0; i < 12; ++i)
        append(lines, {"SendCommand 18 " + std::to_string(i), "ReplyByte 2"});
    return lines;
}

Lines labels(Panel& p) {
    Lines texts;
    for (int16_t i = 0; i < p.form->Label1.Count(); ++i) texts.push_back(p.form->Label1(i).caption());
    return texts;
}

FakeModule module(int port, const std::string& speed, const std::string& identity) {
    FakeModule m;
    m.port = port;
    m.speed = speed;
    m.identity = identity;
    return m;
}

// COM1 and COM3 listed, the TKV350A on COM3 answering at 38400.
TEST(AutoScan, FindsTheModuleOnTheSecondPortAtTheSecondSpeed) {
    Panel p;
    p.control->portNames = {{0, "COM1"}, {1, "COM3"}};
    p.control->modules.push_back(module(3, "38400", "FWR-K0941 V2.13"));
    p.control->modules[0].pins = {1, 0, 2, 1, 1, 0, 0, 1, 0, 2, 1, 1};

    p.scanButton().userClick();

    Lines expected{"PortOpen"};
    append(expected, portWithoutMatch(0, 1));
    append(expected, {"PortNameAt 1", "PortOpen", "PortNumber <- 3", "BaudRate <- 19200",
                      "PortOpen <- true", "PortOpen", "RequestVersion 0", "BaudRate <- 38400",
                      "PortOpen <- true", "PortOpen", "RequestVersion 0", "VersionText", "AutoMode",
                      "PortNumber", "AutoMode false"});
    append(expected, readPass());
    EXPECT_THAT(p.log, ElementsAreArray(expected));

    EXPECT_EQ(p.form->form().caption(), "Tarvolin - TKV350A On COM3");
    EXPECT_TRUE(p.control->isOpen());
    EXPECT_EQ(p.control->openSpeed(), "38400");
    EXPECT_EQ(p.control->portNumberHeld(), 3);
    EXPECT_THAT(labels(p), ElementsAreArray(model_catalogue::splitSet(model_catalogue::TKV350ASet)));
    EXPECT_EQ(p.form->chkPIO(9).value(), 2);
    EXPECT_EQ(p.form->chkPIO(0).caption(), "PIO 0");  // boxes keep their captions
    EXPECT_EQ(p.form->chkAutoMode().value(), 1);
    EXPECT_FALSE(p.control->modules[0].autoMode);
    EXPECT_TRUE(p.form->cmdAutoScan().enabled());
    EXPECT_TRUE(p.form->TimerClear().enabled());
    EXPECT_TRUE(p.toolkit.boxes.empty());
    EXPECT_TRUE(p.toolkit.sleeps.empty());
}

TEST(AutoScan, MatchAtFirstSpeedOfFirstPortEndsAtOnce) {
    Panel p;
    p.control->portNames = {{0, "COM1"}, {1, "COM2"}};
    p.control->modules.push_back(module(1, "19200", "FWR0317"));  // no space: the whole text

    p.scanButton().userClick();

    Lines expected{"PortOpen",         "PortNameAt 0",     "PortOpen",   "PortNumber <- 1",
                   "BaudRate <- 19200", "PortOpen <- true", "PortOpen",   "RequestVersion 0",
                   "VersionText",       "AutoMode",         "PortNumber", "AutoMode false"};
    append(expected, readPass());
    EXPECT_THAT(p.log, ElementsAreArray(expected));
    EXPECT_EQ(p.form->form().caption(), "Tarvolin - ZD6 On COM1");
    EXPECT_THAT(labels(p), ElementsAreArray(model_catalogue::splitSet(model_catalogue::ZD6Set)));
}

// Nothing anywhere: 256 names asked, every index closed, the box, and the
// button enabled only once the box has been closed.
TEST(AutoScan, NoModuleAnywhere) {
    Panel p;
    p.control->portNames = {{0, "COM1"}};
    // Answers at 38400 with a word the catalogue does not know.
    p.control->modules.push_back(module(1, "38400", "FWR-K9999 V1.00"));
    bool enabledWhileBoxOpen = true;
    p.toolkit.whileBoxOpen = [&](const auto&) { enabledWhileBoxOpen = p.form->cmdAutoScan().enabled(); };

    p.scanButton().userClick();

    Lines expected{"PortOpen"};
    append(expected, portWithoutMatch(0, 1, "38400"));
    for (int i = 1; i <= 255; ++i) append(expected, indexPassedOver(i));
    expected.push_back("MsgBox No ZD6/TKV350A on serial prot!!");
    EXPECT_THAT(p.log, ElementsAreArray(expected));

    ASSERT_EQ(p.toolkit.boxes.size(), 1u);
    EXPECT_EQ(p.toolkit.boxes[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_EQ(p.toolkit.boxes[0].title, "Tarvolin");
    EXPECT_FALSE(enabledWhileBoxOpen);
    EXPECT_TRUE(p.form->cmdAutoScan().enabled());
    EXPECT_FALSE(p.control->isOpen());
    EXPECT_EQ(p.form->form().caption(), "Tarvolin");
    EXPECT_EQ(p.form->chkAutoMode().value(), 0);
    EXPECT_EQ(p.form->Label1(0).caption(), "PIO 0");
}

TEST(AutoScan, PortThatDoesNotOpenIsTriedAtEverySpeedWithoutVersionRequest) {
    Panel p;
    p.control->portNames = {{0, "COM4"}};
    p.control->unopenable = {4};
    p.scanButton().userClick();
    Lines expected{"PortOpen", "PortNameAt 0", "PortOpen", "PortNumber <- 4"};
    for (const char* speed : Speeds)
        append(expected, {std::string("BaudRate <- ") + speed, "PortOpen <- true", "PortOpen"});
    expected.push_back("PortOpen <- false");
    EXPECT_THAT(Lines(p.log.begin(), p.log.begin() + static_cast<long>(expected.size())),
                ElementsAreArray(expected));
}

struct NameCase {
    std::string name;
    std::optional<int16_t> port;
};

TEST(PortNumberFromName, ReadsTheLeadingNumberAfterThreeCharacters) {
    for (const NameCase& c : std::vector<NameCase>{
             {"COM12", 12},  {"COM 7", 7},      {"COM0", 0},      {"COM", 0},
             {"", 0},        {"CO", 0},         {"COMX", 0},      {"COM3x", 3},
             {"XYZ5", 5},    {"COM\t\n 9", 9},  {"COM1 2", 12},   {"COM-3", -3},
             {"COM+4", 4},   {"COM2.5", 2},     {"COM3.5", 4},    {"COM0.5", 0},
             {"COM1.5", 2},  {"COM2.51", 3},    {"COM1e1", 10},   {"COM1e", 1},
             {"COM2D2", 200}, {".5", 0},        {"COM.5", 0},     {"COM32767", 32767},
             {"COM-32768", -32768}, {"COM32767.5", std::nullopt}, {"COM99999", std::nullopt},
             {"COM1e400", std::nullopt}, {"COM-32769", std::nullopt}}) {
        EXPECT_EQ(discovery::portNumberFromName(c.name), c.port) << '"' << c.name << '"';
    }
}

TEST(IdentityWord, UpToTheFirstSpace) {
    EXPECT_EQ(discovery::identityWord("FWR-K0941 V2.13"), "FWR-K0941");
    EXPECT_EQ(discovery::identityWord("FWR0317"), "FWR0317");
    EXPECT_EQ(discovery::identityWord(" FWR0317"), "");
    EXPECT_EQ(discovery::identityWord(""), "");
}

// Names without a usable number, and one too large for the port number, are
// passed over with only a close; the scan goes on and finds the module.
TEST(AutoScan, IndicesWithoutUsableNumberArePassedOver) {
    Panel p;
    p.control->portNames = {{0, "COM0"}, {1, "COM"}, {3, "COM-3"}, {4, "COM99999"}, {5, "COM 7"}};
    p.control->modules.push_back(module(7, "9600", "FWR-K0925 V1.0"));
    p.scanButton().userClick();

    Lines expected{"PortOpen"};
    for (int i : {0, 1, 2, 3, 4}) append(expected, indexPassedOver(i));
    EXPECT_THAT(Lines(p.log.begin(), p.log.begin() + static_cast<long>(expected.size())),
                ElementsAreArray(expected));
    EXPECT_EQ(p.form->form().caption(), "Tarvolin - TKV350 On COM7");
    EXPECT_EQ(p.form->Label1(9).caption(), "PIO 9");
}

TEST(AutoScan, IdentityWordsThatMatchNothing) {
    for (const char* identity : {" FWR0317 V1", "fwr0317 V1", "FWR-K094 V1", ""}) {
        Panel p;
        p.control->portNames = {{0, "COM2"}};
        p.control->modules.push_back(module(2, "19200", identity));
        p.scanButton().userClick();
        EXPECT_EQ(p.toolkit.boxes.size(), 1u) << identity;
        EXPECT_EQ(p.form->form().caption(), "Tarvolin") << identity;
        // AutoMode once, for the one speed that answered.
        EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "AutoMode"), 1) << identity;
    }
}

// A second scan closes the open port first (with its 100 ms), starts from the
// default set again and replaces caption and every row. The module it leaves
// gets its auto mode back before its port closes, and the one it finds has
// its auto mode switched off, as after a first scan.
TEST(AutoScan, SecondScanAfterASuccessStartsAfresh) {
    Panel p;
    p.control->portNames = {{0, "COM1"}, {1, "COM3"}};
    p.control->modules.push_back(module(3, "38400", "FWR-K0941 V2.13"));
    p.scanButton().userClick();
    ASSERT_EQ(p.form->form().caption(), "Tarvolin - TKV350A On COM3");

    p.control->modules.push_back(module(1, "9600", "IMG-K0852 V1.2"));
    p.log.clear();
    p.scanButton().userClick();

    EXPECT_THAT(Lines(p.log.begin(), p.log.begin() + 5),
                ElementsAreArray({"AutoMode true", "PortOpen", "PortOpen <- false", "Sleep 100", "PortNameAt 0"}));
    EXPECT_EQ(p.toolkit.sleeps, std::vector<int>{100});
    EXPECT_EQ(p.form->form().caption(), "Tarvolin - ZD6-01 (ODM) On COM1");
    EXPECT_THAT(labels(p), ElementsAreArray(model_catalogue::splitSet(model_catalogue::ZD6Set)));
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "AutoMode false"), 1);
    EXPECT_EQ(p.form->chkAutoMode().value(), 1);
    EXPECT_TRUE(p.control->modules[0].autoMode);   // COM3, left behind
    EXPECT_FALSE(p.control->modules[1].autoMode);  // COM1, found
}

// Whatever a scan finds or leaves, no module is left with its auto mode off
// unless the panel holds it and shows the toggle pressed; and the panel's end
// gives the one it holds its auto mode back.
TEST(AutoScan, EveryModuleTheScanLeavesHasItsAutoModeBack) {
    struct Step {
        std::function<void(Panel&)> change;  // what happens on the bench before the scan
        bool found;
        std::vector<bool> autoModes;  // of each module after the scan
    };
    struct Case {
        const char* name;
        std::vector<FakeModule> bench;
        std::vector<Step> steps;
        std::vector<bool> autoModesAfterClose;
    };
    const std::vector<Case> cases{
        // The module on COM3 is replaced by a fresh one, in auto mode again.
        {"module came back",
         {module(3, "38400", "FWR-K0941 V2.13")},
         {{[](Panel&) {}, true, {false}},
          {[](Panel& p) { p.control->modules[0].autoMode = true; }, true, {false}}},
         {true}},
        // COM1 silent at first, then a module answers there too.
        {"two modules",
         {module(1, "19200", "FWR-K0941 V2.13"), module(3, "38400", "FWR-K0941 V2.13")},
         {{[](Panel& p) { p.control->unopenable = {1}; }, true, {true, false}},
          {[](Panel& p) { p.control->unopenable.clear(); }, true, {false, true}}},
         {true, true}},
        // Found, then no longer known: the second scan finds nothing.
        {"found, then nothing",
         {module(3, "38400", "FWR-K0941 V2.13")},
         {{[](Panel&) {}, true, {false}},
          {[](Panel& p) { p.control->modules[0].identity = "FWR-K9999 V1"; }, false, {true}}},
         {true}},
    };
    for (const Case& c : cases) {
        Panel p;
        p.control->portNames = {{0, "COM1"}, {1, "COM3"}};
        p.control->modules = c.bench;
        for (size_t n = 0; n < c.steps.size(); ++n) {
            const Step& step = c.steps[n];
            step.change(p);
            p.scanButton().userClick();
            EXPECT_EQ(p.toolkit.boxes.empty(), step.found) << c.name << ", scan " << n + 1;
            EXPECT_EQ(p.form->chkAutoMode().value(), step.found ? 1 : 0) << c.name << ", scan " << n + 1;
            for (size_t m = 0; m < c.bench.size(); ++m)
                EXPECT_EQ(p.control->modules[m].autoMode, step.autoModes[m])
                    << c.name << ", scan " << n + 1 << ", module " << m;
        }
        p.window().close();
        for (size_t m = 0; m < c.bench.size(); ++m)
            EXPECT_EQ(p.control->modules[m].autoMode, c.autoModesAfterClose[m]) << c.name << ", module " << m;
    }
}

TEST(AutoScan, FailedScanAfterASuccessKeepsCaptionAndRowsButClosesThePort) {
    Panel p;
    p.control->portNames = {{0, "COM3"}};
    p.control->modules.push_back(module(3, "19200", "FWR-K0874 V1"));
    p.scanButton().userClick();
    const Lines rows = labels(p);
    p.control->modules.clear();

    p.scanButton().userClick();

    EXPECT_EQ(p.form->form().caption(), "Tarvolin - ZD6-02 (ODM) On COM3");
    EXPECT_EQ(labels(p), rows);
    EXPECT_FALSE(p.control->isOpen());
    EXPECT_EQ(p.toolkit.boxes.size(), 1u);
    EXPECT_TRUE(p.form->cmdAutoScan().enabled());
}

TEST(AutoScan, PortStillOpenBeforeANumberIsSetIsClosedWith150ms) {
    Panel p;
    p.control->portNames = {{0, "COM1"}, {1, "COM2"}};
    p.control->modules.push_back(module(2, "19200", "FWR0317"));
    // COM1 reads open again when index 1 is reached, as if its close at the
    // end of index 0 had not taken.
    p.control->onCall = [&](const std::string& line) {
        if (line == "PortNameAt 1") p.control->setPortOpen(true);
    };
    p.scanButton().userClick();
    EXPECT_EQ(p.toolkit.sleeps, std::vector<int>{150});
    const auto sleep = std::find(p.log.begin(), p.log.end(), "Sleep 150");
    ASSERT_NE(sleep, p.log.end());
    EXPECT_EQ(*(sleep - 1), "PortOpen <- false");
    EXPECT_EQ(*(sleep + 1), "PortNumber <- 2");
}

// A status that is no 16-bit number ends the scan as a failed one: the port
// closed and the button enabled, no crash.
TEST(AutoScan, OutOfRangeVersionStatusEndsTheScanCleanly) {
    Panel p;
    p.control->portNames = {{0, "COM1"}};
    p.control->modules.push_back(module(1, "19200", "FWR0317"));
    p.control->requestVersionResult = 40000;
    p.scanButton().userClick();
    EXPECT_EQ(p.log.back(), "PortOpen <- false");
    EXPECT_FALSE(p.control->isOpen());
    EXPECT_TRUE(p.form->cmdAutoScan().enabled());
    EXPECT_EQ(p.form->form().caption(), "Tarvolin");
}

// The scan on its own, as tarvolin-cli runs it: what it found, its sleeps
// through the caller's function, the port left open where it found the module.
TEST(AutoScanAlone, ReturnsItsFinding) {
    fake::CallLog log;
    fake::FakeZD6Ax control(&log);
    control.portNames = {{0, "COM1"}, {1, "COM3"}};
    control.modules.push_back(module(3, "38400", "FWR-K0941 V2.13"));
    control.setPortOpen(true);  // left open by an earlier user
    log.clear();
    std::vector<int> sleeps;

    const auto found = discovery::autoScan(control, [&](int ms) { sleeps.push_back(ms); });

    ASSERT_TRUE(found);
    EXPECT_EQ(found->modelWord, "TKV350A");
    EXPECT_EQ(found->pinDescriptions, model_catalogue::TKV350ASet);
    EXPECT_EQ(found->port, 3);
    EXPECT_EQ(found->speed, "38400");
    EXPECT_EQ(found->identity, "FWR-K0941 V2.13");
    EXPECT_EQ(sleeps, std::vector<int>{100});
    EXPECT_THAT(Lines(log.end() - 3, log.end()), ElementsAreArray({"VersionText", "AutoMode", "PortNumber"}));
    EXPECT_TRUE(control.isOpen());
    EXPECT_EQ(control.openSpeed(), "38400");
}

// Asked to stop, the scan ends before its next speed: port closed, nothing
// found, although a module waits further on.
TEST(AutoScanAlone, StopsBeforeTheNextSpeed) {
    fake::CallLog log;
    fake::FakeZD6Ax control(&log);
    control.portNames = {{0, "COM1"}, {1, "COM3"}};
    control.modules.push_back(module(3, "19200", "FWR-K0941 V2.13"));
    bool stop = false;
    control.onCall = [&](const std::string& line) { stop = stop || line == "RequestVersion 0"; };

    const auto found = discovery::autoScan(control, [](int) {}, [&] { return stop; });

    EXPECT_FALSE(found);
    EXPECT_THAT(log, ElementsAreArray({"PortOpen", "PortNameAt 0", "PortOpen", "PortNumber <- 1", "BaudRate <- 19200",
                                       "PortOpen <- true", "PortOpen", "RequestVersion 0", "PortOpen <- false"}));
    EXPECT_FALSE(control.isOpen());
}

}  // namespace
