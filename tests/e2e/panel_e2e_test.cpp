// The whole panel end to end: the real window on Qt, real mouse clicks, the
// real serial control, and emulated modules on pseudo-terminals, each test
// with its own links and ZD6AX_PORTS naming only them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/stretched_clock.h"
#include "tests/support/panel_rig.h"

namespace {

using namespace std::chrono_literals;
using e2e::Green;
using e2e::hasLine;
using e2e::painted;
using e2e::Red;
using e2e::saw;
using Colour = std::optional<QColor>;

constexpr int Rows = 12;
// Real-time waits: far beyond what any step needs, so a loaded machine
// cannot fail a test, yet a hang still ends it.
constexpr int DeadlineMs = 5000;

const std::array<const char*, Rows> TKV350ASet{
    "PIO 0 (JTAG)",      "PIO 1 (JTAG)",    "PIO 2 (JTAG)",       "PIO 3 (JTAG)",
    "PIO 4 (Buzzer)",    "PIO 5 (LED Green)", "PIO 6 (LED Red)",  "PIO 7 (LED Orange)",
    "PIO 8 (TXEN)",      "PIO 9 (IRQ)",     "DO1 (Output Only)",  "DO2 (Output Only)"};

struct RowColours {
    std::array<Colour, Rows> box;
    std::array<Colour, Rows> label;
    bool all(const Colour& colour) const {
        for (int row = 0; row < Rows; ++row)
            if (box[row] != colour || label[row] != colour) return false;
        return true;
    }
};

// Takes the row colours at the moment a button is enabled again. The Read
// pass enables "Read" as its very last step, so this is exactly what the
// pass left, before the clear timer could have touched it.
class ColoursWhenEnabled : public QObject {
public:
    ColoursWhenEnabled(QWidget* button, std::function<RowColours()> take)
        : m_button(button), m_take(std::move(take)) {
        button->installEventFilter(this);
    }
    ~ColoursWhenEnabled() override { m_button->removeEventFilter(this); }
    const std::vector<RowColours>& taken() const { return m_taken; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button && event->type() == QEvent::EnabledChange && m_button->isEnabled())
            m_taken.push_back(m_take());
        return false;
    }

private:
    QWidget* m_button;
    std::function<RowColours()> m_take;
    std::vector<RowColours> m_taken;
};

class PanelOverPtys : public ::testing::Test {
protected:
    QCheckBox* box(int row) { return rig.widget<QCheckBox>("chkPIO(" + QString::number(row) + ")"); }
    QLabel* label(int row) { return rig.widget<QLabel>("Label1(" + QString::number(row) + ")"); }
    bool rowIs(int row, const Colour& colour) {
        return painted(box(row)) == colour && painted(label(row)) == colour;
    }
    RowColours rowColours() {
        RowColours colours;
        for (int row = 0; row < Rows; ++row) {
            colours.box[row] = painted(box(row));
            colours.label[row] = painted(label(row));
        }
        return colours;
    }
    bool waitUntilAllRowsNeutral() {
        return QTest::qWaitFor([&] { return rowColours().all(std::nullopt); }, DeadlineMs);
    }

    // Builds the window with the modules added so far and starts watching
    // the Read pass and modal boxes. The emulators are processes that a
    // loaded machine may hold up past the reply window or the inter-byte
    // gap, so the control's deadlines run on a stretched clock: at a wrong
    // speed a module stays silent however long the control waits.
    void createPanel() {
        rig.createPanel(std::make_unique<StretchedClock>(20));
        readPasses = std::make_unique<ColoursWhenEnabled>(rig.widget("cmdPIO(0)"),
                                                          [this] { return rowColours(); });
        boxes = std::make_unique<e2e::ModalBoxAnswerer>(rig);
    }

    // The bench of the README: nothing answers on COM1, a TKV350A at 38400
    // on COM3. Pins 3 and 5 are driven from outside, the others float.
    EmulatorProcess& startBench() {
        EXPECT_TRUE(rig.addModule(1, {"--silent"}));
        EmulatorProcess* com3 = rig.addModule(3, {"--model", "FWR-K0941", "--speed", "38400"});
        if (!com3) throw std::runtime_error("COM3 did not start");
        com3->command("drive 3 1");
        com3->command("drive 5 0");
        EXPECT_TRUE(saw(*com3, "DRIVE 5 0"));
        createPanel();
        return *com3;
    }
    // Starts the bench and scans it; the module found and its pins read.
    EmulatorProcess& scannedBench() {
        EmulatorProcess& com3 = startBench();
        rig.clickAutoScan();
        EXPECT_EQ(rig.caption(), "Tarvolin - TKV350A On COM3");
        EXPECT_TRUE(saw(com3, "AUTOMODE off"));
        return com3;
    }

    e2e::PanelRig rig;
    std::unique_ptr<ColoursWhenEnabled> readPasses;
    std::unique_ptr<e2e::ModalBoxAnswerer> boxes;
};

TEST_F(PanelOverPtys, ScanFindsTheModuleOnCom3AndShowsItsPins) {
    EmulatorProcess& com3 = startBench();
    EmulatorProcess& com1 = rig.module(1);
    rig.clickAutoScan();

    EXPECT_EQ(rig.caption(), "Tarvolin - TKV350A On COM3");
    for (int row = 0; row < Rows; ++row) EXPECT_EQ(label(row)->text(), TKV350ASet[row]) << row;
    EXPECT_EQ(box(3)->checkState(), Qt::Checked);
    EXPECT_EQ(box(5)->checkState(), Qt::Unchecked);
    for (int row : {0, 1, 2, 4, 6, 7, 8, 9, 10, 11})
        EXPECT_EQ(box(row)->checkState(), Qt::PartiallyChecked) << "released pin " << row;
    ASSERT_EQ(readPasses->taken().size(), 1u);
    EXPECT_TRUE(readPasses->taken()[0].all(Green));
    EXPECT_TRUE(rig.widget("cmdAutoScan")->isEnabled());
    EXPECT_TRUE(rig.widget<QPushButton>("chkAutoMode")->isChecked());
    EXPECT_TRUE(boxes->seen().empty());

    // The port stays open where the module was found.
    EXPECT_TRUE(rig.control().PortOpen());
    EXPECT_EQ(rig.control().PortNumber(), 3);
    EXPECT_EQ(rig.control().baudRate(), 38400);

    EXPECT_TRUE(saw(com3, "AUTOMODE off"));
    // Once the last pin read of the pass has arrived, a pin write of the
    // pass would have shown up as well.
    ASSERT_TRUE(saw(com3, "REQ ", "cmd=0x12 data=0b"));
    EXPECT_FALSE(hasLine(com3, "PIN ")) << "the Read pass wrote a pin";
    // COM1 was asked for its identity at the one speed it hears, and kept quiet.
    EXPECT_TRUE(saw(com1, "REQ seq="));
    EXPECT_FALSE(hasLine(com1, "REP "));
}

TEST_F(PanelOverPtys, PinClicksReachTheModuleAndLightTheRowForASecond) {
    EmulatorProcess& com3 = scannedBench();
    ASSERT_TRUE(waitUntilAllRowsNeutral());

    rig.clickPinBox(4);  // released (grayed) -> checked
    EXPECT_EQ(box(4)->checkState(), Qt::Checked);
    EXPECT_TRUE(rowIs(4, Green));
    EXPECT_TRUE(rowIs(3, std::nullopt)) << "a neighbouring row lit up";
    EXPECT_TRUE(saw(com3, "PIN 4 1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowIs(4, std::nullopt); }, DeadlineMs));

    rig.clickDescription(3);  // driven high, so checked -> unchecked
    EXPECT_EQ(box(3)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(rowIs(3, Green));
    EXPECT_TRUE(saw(com3, "PIN 3 0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowIs(3, std::nullopt); }, DeadlineMs));
}

TEST_F(PanelOverPtys, InterruptLightsTheIndicatorUntilTheTimerClearsIt) {
    EmulatorProcess& com3 = scannedBench();
    ASSERT_TRUE(waitUntilAllRowsNeutral());
    QWidget* indicator = rig.widget("labOnIRQ");
    ASSERT_EQ(painted(indicator), std::nullopt);

    com3.command("irq 9");
    EXPECT_TRUE(saw(com3, "IRQ 9"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted(indicator) == Red; }, DeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted(indicator) == std::nullopt; }, DeadlineMs));
    EXPECT_FALSE(hasLine(com3, "DROPPED"));
}

TEST_F(PanelOverPtys, ClosingTheWindowSwitchesAutoModeBackOnBeforeItGoes) {
    EmulatorProcess& com3 = scannedBench();

    // What the control had heard last when the window went from the screen.
    struct LastReplyAtHide : QObject {
        SerialControl& control;
        std::vector<int> reply;  // CMD, STATUS, first DATA byte
        explicit LastReplyAtHide(SerialControl& c) : control(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide && reply.empty())
                reply = {control.ReplyByte(0), control.ReplyByte(1), control.ReplyByte(2)};
            return false;
        }
    } atHide(rig.control());
    rig.window()->installEventFilter(&atHide);

    EXPECT_TRUE(rig.window()->close());
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_EQ(atHide.reply, (std::vector<int>{0x15, 0, 1})) << "auto mode not on before the window went";
    EXPECT_TRUE(saw(com3, "AUTOMODE on"));
    rig.window()->removeEventFilter(&atHide);
}

TEST_F(PanelOverPtys, ModuleKilledMidSessionTurnsRowsRedAndANewScanFindsItAgain) {
    scannedBench();
    rig.killModule(3);

    QElapsedTimer pass;
    pass.start();
    rig.clickRead();
    EXPECT_LT(pass.elapsed(), DeadlineMs) << "the Read pass hung on a dead line";
    ASSERT_EQ(readPasses->taken().size(), 2u);
    EXPECT_TRUE(readPasses->taken()[1].all(Red));
    EXPECT_TRUE(rig.widget("cmdPIO(0)")->isEnabled());
    EXPECT_FALSE(rig.control().PortOpen());

    // A module plugged in again behind the same link: a TKV350 this time, so
    // the caption shows that the scan found the new one.
    EmulatorProcess* again = rig.addModule(3, {"--model", "FWR-K0925", "--speed", "9600"});
    ASSERT_TRUE(again);
    rig.clickAutoScan();
    EXPECT_EQ(rig.caption(), "Tarvolin - TKV350 On COM3");
    ASSERT_EQ(readPasses->taken().size(), 3u);
    EXPECT_TRUE(readPasses->taken()[2].all(Green));
    EXPECT_EQ(label(9)->text(), "PIO 9");
    EXPECT_TRUE(boxes->seen().empty());
    // The new module has its auto mode switched off as the first one had,
    // and the toggle shows it.
    EXPECT_TRUE(rig.widget<QPushButton>("chkAutoMode")->isChecked());
    EXPECT_TRUE(saw(*again, "AUTOMODE off"));
    rig.clickPinBox(4);
    EXPECT_TRUE(saw(*again, "PIN 4 "));
    EXPECT_TRUE(rowIs(4, Green));
}

// A scan lets go of the module the panel holds: that module gets its auto
// mode back before its port closes, the one the scan finds has it switched
// off, and closing the window gives that one its auto mode back.
TEST_F(PanelOverPtys, EveryModuleAScanLeavesHasItsAutoModeBack) {
    EmulatorProcess& com3 = scannedBench();
    EmulatorProcess& com1 = rig.module(1);

    // COM1 starts to answer: the second scan finds it there.
    com1.command("silent off");
    ASSERT_TRUE(saw(com1, "SILENT off"));
    rig.clickAutoScan();
    EXPECT_EQ(rig.caption(), "Tarvolin - TKV350A On COM1");
    EXPECT_TRUE(saw(com3, "AUTOMODE on"));
    EXPECT_TRUE(saw(com1, "AUTOMODE off"));
    EXPECT_TRUE(rig.widget<QPushButton>("chkAutoMode")->isChecked());

    // COM1's replies then arrive garbled, and COM3 keeps quiet: the third
    // scan finds nothing, and COM1, which it let go, is in auto mode.
    com1.command("garble on");
    com3.command("silent on");
    ASSERT_TRUE(saw(com3, "SILENT on"));
    rig.clickAutoScan();
    EXPECT_EQ(boxes->seen().size(), 1u);
    EXPECT_TRUE(saw(com1, "AUTOMODE on"));
    EXPECT_FALSE(rig.widget<QPushButton>("chkAutoMode")->isChecked());

    // Nothing is held now: closing the window switches nothing. Whatever it
    // sent has been heard once each module has answered "state" after it.
    // COM3 was switched off and on; so was COM1, whose garbled answer to
    // the switch on reads as none, so it was asked once more before its
    // port closed.
    EXPECT_TRUE(rig.window()->close());
    for (const auto& [module, switches] : {std::pair{&com1, 3u}, std::pair{&com3, 2u}}) {
        module->command("state");
        EXPECT_TRUE(saw(*module, "STATE"));
        EXPECT_EQ(e2e::countLines(*module, "AUTOMODE"), switches);
    }
    EXPECT_EQ(e2e::countLines(com1, "AUTOMODE on"), 2u);
}

struct CatalogueCase {
    const char* identityWord;
    const char* speed;
    const char* modelWord;
    const char* row0;
    const char* row9;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.identityWord << " at " << c.speed; }

class EveryModel : public PanelOverPtys, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(EveryModel, IsIdentifiedAtItsOwnSpeed) {
    const CatalogueCase& c = GetParam();
    EmulatorProcess* com1 = rig.addModule(1, {"--model", c.identityWord, "--speed", c.speed});
    ASSERT_TRUE(com1);
    createPanel();
    rig.clickAutoScan();

    EXPECT_EQ(rig.caption(), QString("Tarvolin - ") + c.modelWord + " On COM1");
    EXPECT_EQ(label(0)->text(), c.row0);
    EXPECT_EQ(label(9)->text(), c.row9);
    EXPECT_EQ(rig.control().baudRate(), std::stoi(c.speed));
    ASSERT_EQ(readPasses->taken().size(), 1u);
    EXPECT_TRUE(readPasses->taken()[0].all(Green));
    EXPECT_TRUE(saw(*com1, "AUTOMODE off"));
    EXPECT_TRUE(boxes->seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, EveryModel,
    ::testing::Values(CatalogueCase{"FWR0317", "9600", "ZD6", "P1.0", "P4.1"},
                      CatalogueCase{"FWR-K0317", "19200", "ZD6", "P1.0", "P4.1"},
                      CatalogueCase{"IMG-K0852", "38400", "ZD6-01 (ODM)", "P1.0", "P4.1"},
                      CatalogueCase{"FWR-K0874", "9600", "ZD6-02 (ODM)", "P1.0", "P4.1"},
                      CatalogueCase{"FWR-K0925", "19200", "TKV350", "PIO 0", "PIO 9"},
                      CatalogueCase{"FWR-K0941", "38400", "TKV350A", "PIO 0 (JTAG)", "PIO 9 (IRQ)"}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) {
        std::string name = std::string(info.param.identityWord) + "_at_" + info.param.speed;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST_F(PanelOverPtys, NoModuleAnywhereShowsTheWarningWhileScanIsDisabled) {
    ASSERT_TRUE(rig.addModule(1, {"--silent"}));
    createPanel();
    rig.clickAutoScan();

    ASSERT_EQ(boxes->seen().size(), 1u);
    const e2e::ModalBoxAnswerer::Seen& box = boxes->seen()[0];
    EXPECT_EQ(box.text, "No ZD6/TKV350A on serial prot!!");
    EXPECT_EQ(box.title, "Tarvolin");
    EXPECT_TRUE(box.warningIcon);
    EXPECT_FALSE(box.scanButtonEnabled);
    EXPECT_TRUE(rig.widget("cmdAutoScan")->isEnabled());
    EXPECT_EQ(rig.caption(), "Tarvolin");
    EXPECT_EQ(label(9)->text(), "PIO 9");
    EXPECT_FALSE(rig.control().PortOpen());
    EXPECT_TRUE(readPasses->taken().empty());
}

TEST_F(PanelOverPtys, UnknownIdentityAndABadLineGiveNoMatchAndNoHarm) {
    EmulatorProcess* com1 = rig.addModule(1, {"--identity", "FWR-X9999 V0.01", "--speed", "38400"});
    EmulatorProcess* com3 = rig.addModule(3, {"--model", "FWR-K0941", "--speed", "19200"});
    ASSERT_TRUE(com1 && com3);
    com3->command("garble on");
    ASSERT_TRUE(saw(*com3, "GARBLE on"));
    createPanel();

    // Noise goes out only while the port is open, that is during a scan,
    // which blocks this thread: a helper keeps sending bursts meanwhile.
    // Scans repeat until a burst has gone out (the first one almost always).
    std::atomic<bool> noiseSent = false;
    for (int scan = 0; scan < 5 && !noiseSent; ++scan) {
        std::atomic<bool> stop = false;
        std::thread noise([&] {
            while (!stop) {
                com3->command("noise 500");
                // Reads on meanwhile, so its output never fills the pipe.
                com3->waitForLine("\n", 20ms);
                if (hasLine(*com3, "NOISE 500")) noiseSent = true;
            }
        });
        rig.clickAutoScan();
        stop = true;
        noise.join();

        EXPECT_EQ(rig.caption(), "Tarvolin");
        EXPECT_FALSE(rig.control().PortOpen());
        EXPECT_TRUE(rig.widget("cmdAutoScan")->isEnabled());
        ASSERT_EQ(boxes->seen().size(), static_cast<size_t>(scan + 1));
        EXPECT_EQ(boxes->seen().back().text, "No ZD6/TKV350A on serial prot!!");
    }
    EXPECT_TRUE(noiseSent) << "no noise burst reached the open port";
    // The unknown module answered and was asked for its auto mode, but never
    // told to switch it.
    EXPECT_TRUE(saw(*com1, "REP ", "cmd=0x10 status=0"));
    EXPECT_TRUE(saw(*com1, "REQ ", "cmd=0x15 data="));
    EXPECT_FALSE(hasLine(*com1, "AUTOMODE"));
    EXPECT_TRUE(hasLine(*com3, "REP seq="));
    EXPECT_FALSE(hasLine(*com3, "AUTOMODE"));

    // Once the line is clean again the same module is found.
    com3->command("garble off");
    ASSERT_TRUE(saw(*com3, "GARBLE off"));
    rig.clickAutoScan();
    EXPECT_EQ(rig.caption(), "Tarvolin - TKV350A On COM3");
    ASSERT_EQ(readPasses->taken().size(), 1u);
    EXPECT_TRUE(readPasses->taken()[0].all(Green));
}

}  // namespace
