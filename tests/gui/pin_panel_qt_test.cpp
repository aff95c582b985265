// The panel driven through real mouse clicks on the real window, with the
// scripted device control: pin writes, the Read pass, the colour feedback and
// its clearing by the one-second timer, and closing the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <optional>

#include "tests/support/qt_test_support.h"

namespace {

using Lines = std::vector<std::string>;

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

// gtest builds the fixture anew for each test, so each begins with an empty call log and a closed
// port; plugModule() gives the panel a module to talk to.
class QtPinPanel : public ::testing::Test {
protected:
    QCheckBox* box(int row) { return panel.widget<QCheckBox>("chkPIO(" + QString::number(row) + ")"); }
    QLabel* label(int row) { return panel.widget<QLabel>("Label1(" + QString::number(row) + ")"); }
    // What a widget paints behind itself; none means the normal background
    // (button face), the container's showing through.
    static std::optional<QColor> painted(const QWidget* w) {
        // Asked first, because the palette returns a colour even for a widget that does not fill
        // its background.
        if (!w->autoFillBackground()) return std::nullopt;
        return w->palette().color(w->backgroundRole());
    }
    // Both halves of a row show `colour`, or are neutral for nullopt.
    bool rowIs(int row, const std::optional<QColor>& colour) {
        // Two empty optionals compare equal, so nullopt demands that neither half is painted; a
        // row lit on one side only counts as neither lit nor neutral.
        return painted(box(row)) == colour && painted(label(row)) == colour;
    }
    bool rowIsNeutral(int row) { return rowIs(row, std::nullopt); }
    // The timer clears rows within a few seconds at most, however loaded the
    // machine is.
    bool waitUntilRowIsNeutral(int row) {
        // qWaitFor keeps the event loop running, without which the timer could not fire, and
        // returns as soon as the row is neutral.
        return QTest::qWaitFor([&] { return rowIsNeutral(row); }, 5000);
    }
    bool called(const std::string& line) const {
        const Lines& calls = panel.control->calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    qt_test::QtPanel panel;
};

TEST_F(QtPinPanel, ClickOnAPinBoxWritesThePinAndLightsTheRowForASecond) {
    fake::FakeModule& module = panel.plugModule();
    qt_test::mouseClick(box(3));

    // Command 17 is the pin write, its data the pin and the level; the port is checked before
    // anything is sent.
    EXPECT_EQ(panel.control->calls(), (Lines{"PortOpen", "SendCommand 17 [3 1]"}));
    EXPECT_EQ(module.pins[3], 1);
    EXPECT_EQ(box(3)->checkState(), Qt::Checked);
    EXPECT_TRUE(rowIs(3, Green));
    EXPECT_TRUE(rowIsNeutral(4)) << "a neighbouring row lit up";

    EXPECT_TRUE(waitUntilRowIsNeutral(3));
    // Once the row is clear the timer has stopped, rather than firing on with nothing to do.
    EXPECT_FALSE(panel.form->TimerClear().enabled());
}

TEST_F(QtPinPanel, ClickWithThePortClosedTurnsTheRowRedAndSendsNothing) {
    qt_test::mouseClick(box(0));
    EXPECT_EQ(panel.control->calls(), Lines{"PortOpen"});
    // The box keeps its new state though nothing was written; the red row is what tells that the
    // module did not get it.
    EXPECT_EQ(box(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(rowIs(0, Red));
    EXPECT_TRUE(waitUntilRowIsNeutral(0));
}

TEST_F(QtPinPanel, ClickOnADescriptionFlipsTheBoxAndWritesThePin) {
    fake::FakeModule& module = panel.plugModule();
    qt_test::mouseClick(label(5));
    EXPECT_EQ(box(5)->checkState(), Qt::Checked);
    EXPECT_TRUE(called("SendCommand 17 [5 1]"));
    EXPECT_EQ(module.pins[5], 1);
    EXPECT_TRUE(rowIs(5, Green));

    panel.control->clearCalls();
    qt_test::mouseClick(label(5));
    // A box can also be half checked, but this click goes from checked straight to unchecked, and
    // the write carries the new state, 0.
    EXPECT_EQ(box(5)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(called("SendCommand 17 [5 0]"));
    EXPECT_EQ(module.pins[5], 0);
}

TEST_F(QtPinPanel, ReadButtonShowsEveryPinWithoutWritingAny) {
    fake::FakeModule& module = panel.plugModule();
    module.pins[2] = 1;
    module.pins[7] = 2;
    qt_test::mouseClick(panel.widget("cmdPIO(0)"));

    const Lines& calls = panel.control->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& l) { return l.rfind("SendCommand 18 ", 0) == 0; }),
              12);
    // Read sets the boxes from the answers, and that must not set off the pin write that a click
    // on a box does.
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                             [](const std::string& l) { return l.rfind("SendCommand 17", 0) == 0; }));
    // A pin that reads 1 shows as checked, 2 (released) as half checked and 0 as unchecked.
    EXPECT_EQ(box(2)->checkState(), Qt::Checked);
    EXPECT_EQ(box(7)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(box(0)->checkState(), Qt::Unchecked);
    for (int row = 0; row < 12; ++row) EXPECT_TRUE(rowIs(row, Green)) << row;
    EXPECT_TRUE(panel.widget("cmdPIO(0)")->isEnabled());
    EXPECT_TRUE(waitUntilRowIsNeutral(11));
    // No second wait here: row 0 must already be clear when row 11 is.
    EXPECT_TRUE(rowIsNeutral(0));
}

TEST_F(QtPinPanel, InterruptLightsTheIndicatorUntilTheTimerFires) {
    QWidget* indicator = panel.widget("labOnIRQ");
    panel.control->interrupt();
    EXPECT_EQ(painted(indicator), Red);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !painted(indicator); }, 5000));
}

TEST_F(QtPinPanel, ClosingWithTheToggleDownSwitchesAutoModeOnOnce) {
    panel.plugModule();
    auto* toggle = panel.widget<QPushButton>("chkAutoMode");
    qt_test::mouseClick(toggle);
    EXPECT_TRUE(toggle->isChecked());
    // The toggle held down means auto mode off.
    EXPECT_EQ(panel.control->calls(), Lines{"AutoMode false"});

    panel.control->clearCalls();
    EXPECT_TRUE(panel.window()->close());
    // The whole log is compared, so letting the toggle up while closing must not send a second
    // command.
    EXPECT_EQ(panel.control->calls(), Lines{"AutoMode true"});
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(QtPinPanel, ClosingWithTheToggleUpSendsNothing) {
    EXPECT_TRUE(panel.window()->close());
    EXPECT_TRUE(panel.control->calls().empty());
    EXPECT_FALSE(panel.window()->isVisible());
}

}  // namespace
