// Ending the program in every state: the real window and control on Qt
// (offscreen) against emulated modules on pseudo-terminals, with the quit
// wiring of main.cpp, and the application's event loop run as main runs it.
// A request comes as a termination signal or as a close of the main window
// from the window system; each test checks that the event loop ended, that
// the window went only after the running handler had come to its end, and
// what the module saw of the unload.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/qt/quit_request.h"
#include "tests/support/panel_rig.h"

namespace {

using namespace std::chrono_literals;
using e2e::countLines;
using e2e::saw;

enum class Ask { Signal, Close };

const char* askWord(Ask ask) { return ask == Ask::Signal ? "Signal" : "WindowClose"; }
void PrintTo(Ask ask, std::ostream* os) { *os << askWord(ask); }
std::string askName(const ::testing::TestParamInfo<Ask>& info) { return askWord(info.param); }

// Asks the program to end. Signals come several in a row, as from a session
// that ends while the user presses Ctrl+C and the terminal goes away. A
// close is queued on the window as the window system delivers one, so it is
// handled when the event loop next runs. Safe from any thread.
void ask(Ask how, QWindow* window) {
    if (how == Ask::Signal) {
        for (int sig : {SIGTERM, SIGTERM, SIGINT, SIGHUP}) ::kill(::getpid(), sig);
    } else {
        QCoreApplication::postEvent(window, new QCloseEvent);
    }
}

// Runs `action` once, inside whatever handler causes it, at the first event
// on `watched` (every object when it is the application) that `match` takes.
class OnFirstEvent : public QObject {
public:
    using Match = std::function<bool(QObject* receiver, QEvent* event)>;
    OnFirstEvent(QObject* watched, Match match, std::function<void()> action)
        : m_watched(watched), m_match(std::move(match)), m_action(std::move(action)) {
        watched->installEventFilter(this);
    }
    ~OnFirstEvent() override { m_watched->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (m_action && m_match(receiver, event)) std::exchange(m_action, {})();
        return false;
    }

private:
    QObject* m_watched;
    Match m_match;
    std::function<void()> m_action;
};

bool boxShown(QObject* receiver, QEvent* event) {
    return event->type() == QEvent::Show && qobject_cast<QMessageBox*>(receiver);
}

// What the program looked like when its window went from the screen, and
// the warning boxes it showed.
class Watch : public QObject {
public:
    explicit Watch(e2e::PanelRig& rig) : m_rig(rig) {
        rig.window()->installEventFilter(this);
        qApp->installEventFilter(this);
    }
    ~Watch() override {
        qApp->removeEventFilter(this);
        m_rig.window()->removeEventFilter(this);
    }

    bool hidden = false;
    bool buttonsEnabledAtHide = false;  // no handler was still running
    bool boxUpAtHide = false;
    int boxesShown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == m_rig.window() && !hidden) {
            hidden = true;
            buttonsEnabledAtHide = m_rig.widget("cmdAutoScan")->isEnabled() &&
                                   m_rig.widget("cmdPIO(0)")->isEnabled();
            boxUpAtHide = QApplication::activeModalWidget() != nullptr;
        }
        if (boxShown(watched, event)) ++boxesShown;
        return false;
    }

private:
    e2e::PanelRig& m_rig;
};

class EndingTheProgramBase : public ::testing::Test {
protected:
    void createPanel() {
        rig.createPanel();
        quit.setWindow(rig.form().form());
        watch = std::make_unique<Watch>(rig);
    }

    // A TKV350A at 38400 on COM3, found by a scan: its auto mode switched
    // off and its pins read. What is tested here is the ending, so a scan
    // that a loaded machine made miss the module is simply repeated.
    EmulatorProcess& scannedModule() {
        EmulatorProcess* com3 = rig.addModule(3, {"--model", "FWR-K0941", "--speed", "38400"});
        if (!com3) throw std::runtime_error("COM3 did not start");
        createPanel();
        const QString found = "Tarvolin - TKV350A On COM3";
        {
            const e2e::ModalBoxAnswerer answerMissedScans(rig);
            for (int attempt = 0; attempt < 3 && rig.caption() != found; ++attempt)
                rig.clickAutoScan();
        }
        EXPECT_EQ(rig.caption(), found);
        EXPECT_TRUE(saw(*com3, "AUTOMODE off"));
        watch->boxesShown = 0;
        return *com3;
    }

    // Runs the application's event loop as main does, with `start` as its
    // first event, until the program ends; false when it still ran after
    // 30 s (the loop, a box's loop included, is then stopped).
    bool runUntilEnded(std::function<void()> start) {
        QTimer::singleShot(0, qApp, std::move(start));
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(StillRunning); });
        deadline.start(30000);
        return QApplication::exec() == 0;
    }

    QWindow* windowHandle() { return rig.window()->windowHandle(); }

    // The window went, and only once the handler it interrupted had ended.
    void expectClosedAfterTheHandler() {
        EXPECT_TRUE(watch->hidden) << "the window is still there";
        EXPECT_TRUE(watch->buttonsEnabledAtHide) << "the window went while a handler still ran";
        EXPECT_FALSE(watch->boxUpAtHide) << "the window went under the warning box";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box is left over";
    }

    static constexpr int StillRunning = 99;
    e2e::PanelRig rig;
    platform::qt::QuitRequest quit;
    std::unique_ptr<Watch> watch;
};

class EndingTheProgram : public EndingTheProgramBase, public ::testing::WithParamInterface<Ask> {};

size_t lastLineWith(const std::vector<std::string>& lines, std::string_view part) {
    size_t last = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos) last = i;
    return last;
}

TEST_P(EndingTheProgram, AtRestSwitchesAutoModeBackOn) {
    EmulatorProcess& com3 = scannedModule();
    ASSERT_TRUE(runUntilEnded([&] { ask(GetParam(), windowHandle()); }));
    expectClosedAfterTheHandler();
    ASSERT_TRUE(saw(com3, "AUTOMODE on"));
    EXPECT_EQ(countLines(com3, "AUTOMODE on"), 1u);
}

TEST_P(EndingTheProgram, DuringAReadPassLetsThePassEndThenUnloads) {
    EmulatorProcess& com3 = scannedModule();
    // The request comes while the pass reads row 6: row 5 has just shown
    // its result.
    OnFirstEvent midPass(
        rig.widget("chkPIO(5)"),
        [](QObject*, QEvent* event) { return event->type() == QEvent::PaletteChange; },
        [&] { ask(GetParam(), windowHandle()); });
    ASSERT_TRUE(runUntilEnded([&] { rig.clickRead(); }));
    expectClosedAfterTheHandler();
    ASSERT_TRUE(saw(com3, "AUTOMODE on"));
    EXPECT_EQ(countLines(com3, "AUTOMODE on"), 1u);
    // Both passes read all twelve rows, the scan's and the one asked to end.
    EXPECT_EQ(countLines(com3, "REQ ", "cmd=0x12 data=0b"), 2u);
    EXPECT_GT(lastLineWith(com3.lines(), "AUTOMODE on"),
              lastLineWith(com3.lines(), "cmd=0x12 data=0b"))
        << "the unload came before the Read pass had ended";
}

TEST_P(EndingTheProgram, DuringAScanOfSilentPortsWaitsForTheScanThenEndsAtTheBox) {
    constexpr int Ports = 16;
    for (int com = 1; com <= Ports; ++com) ASSERT_TRUE(rig.addModule(com, {"--silent"}));
    createPanel();
    // The request comes once the scan has reached COM2, with fourteen ports
    // still to go (on a machine so loaded that COM2 never reports the
    // request, it comes later, at the latest with the box). The thread has
    // the emulator to itself while the scan blocks this one.
    QWindow* window = windowHandle();
    std::thread asker([&, how = GetParam()] {
        rig.module(2).waitForLine("REQ ", 3000ms);
        ask(how, window);
    });
    const bool ended = runUntilEnded([&] { rig.clickAutoScan(); });
    asker.join();
    ASSERT_TRUE(ended);
    expectClosedAfterTheHandler();
    // The box comes only after the last port: the scan went on to its end.
    EXPECT_EQ(watch->boxesShown, 1);
}

TEST_P(EndingTheProgram, WhileTheWarningBoxIsUpAnswersIt) {
    createPanel();  // no port at all: the scan comes to the box at once
    OnFirstEvent whenShown(qApp, boxShown, [&] { ask(GetParam(), windowHandle()); });
    ASSERT_TRUE(runUntilEnded([&] { rig.clickAutoScan(); }));
    expectClosedAfterTheHandler();
    EXPECT_EQ(watch->boxesShown, 1);
}

INSTANTIATE_TEST_SUITE_P(Requests, EndingTheProgram, ::testing::Values(Ask::Signal, Ask::Close),
                         askName);

// A close that reaches the window while the box is still being shown, as a
// Wayland compositor's does when it comes in the round trip that showing the
// box makes: the box is answered once its loop runs (one answered before
// would leave that loop waiting, with nothing on the screen, for good).
TEST_F(EndingTheProgramBase, CloseWhileTheBoxIsBeingShownAnswersItInItsLoop) {
    createPanel();  // no port at all: the scan comes to the box at once
    OnFirstEvent whenShown(qApp, boxShown, [&] { windowHandle()->close(); });
    ASSERT_TRUE(runUntilEnded([&] { rig.clickAutoScan(); }));
    expectClosedAfterTheHandler();
    EXPECT_EQ(watch->boxesShown, 1);
}

// Signals that come while the unload talks to the module neither cut it short
// nor end the program some other way.
TEST_F(EndingTheProgramBase, SignalsDuringTheUnloadLetItFinish) {
    EmulatorProcess& com3 = scannedModule();
    // The toggle goes up at the start of the unload, before the module is
    // told; more signals come right then.
    QObject::connect(rig.widget<QAbstractButton>("chkAutoMode"), &QAbstractButton::toggled,
                     [](bool down) {
                         if (!down)
                             for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::kill(::getpid(), sig);
                     });
    ASSERT_TRUE(runUntilEnded([] { ::kill(::getpid(), SIGTERM); }));
    expectClosedAfterTheHandler();
    ASSERT_TRUE(saw(com3, "AUTOMODE on"));
    EXPECT_EQ(countLines(com3, "AUTOMODE on"), 1u);
}

}  // namespace
