// The real window as the panel's logic builds it with the Qt toolkit, at 96
// dpi: every control where the layout puts it, captions, fonts and colours,
// the window's frame, the focus order, and a quiet start.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/support/qt_test_support.h"

namespace {

// One expected control: its object name, with the index in brackets for numbered controls, the
// object name of its parent widget, and its place in that parent.
struct Placed {
    const char* name;
    const char* parent;
    int left, top, width, height;  // twips, as the layout table gives them
};

// Positions inside their container: the client area, or Frame1's top-left
// corner for the pin panel. At 96 dpi 15 twips make one pixel.
const Placed Layout[] = {
    {"Frame1", "frmMain", 30, 45, 4545, 4155},
    {"chkAutoMode", "frmMain", 1245, 4245, 1650, 375},
    {"cmdAutoScan", "frmMain", 2910, 4245, 1650, 375},
    {"Label2(0)", "Frame1", 240, 210, 855, 195},
    {"Label2(1)", "Frame1", 1245, 210, 3105, 195},
    {"cmdPIO(0)", "Frame1", 2715, 3690, 1650, 390},
    {"labOnIRQ", "Frame1", 240, 3765, 2370, 240},
    {"chkPIO(0)", "Frame1", 240, 405, 855, 255},
    {"Label1(0)", "Frame1", 1245, 435, 3105, 195},
    {"chkPIO(1)", "Frame1", 240, 675, 855, 255},
    {"Label1(1)", "Frame1", 1245, 705, 3105, 195},
    {"chkPIO(2)", "Frame1", 240, 960, 855, 255},
    {"Label1(2)", "Frame1", 1245, 990, 3105, 195},
    {"chkPIO(3)", "Frame1", 240, 1230, 855, 255},
    {"Label1(3)", "Frame1", 1245, 1260, 3105, 195},
    {"chkPIO(4)", "Frame1", 240, 1500, 855, 255},
    {"Label1(4)", "Frame1", 1245, 1530, 3105, 195},
    {"chkPIO(5)", "Frame1", 240, 1770, 855, 255},
    {"Label1(5)", "Frame1", 1245, 1800, 3105, 195},
    {"chkPIO(6)", "Frame1", 240, 2040, 855, 255},
    {"Label1(6)", "Frame1", 1245, 2070, 3105, 195},
    {"chkPIO(7)", "Frame1", 240, 2310, 855, 255},
    {"Label1(7)", "Frame1", 1245, 2340, 3105, 195},
    {"chkPIO(8)", "Frame1", 240, 2580, 855, 255},
    {"Label1(8)", "Frame1", 1245, 2610, 3105, 195},
    {"chkPIO(9)", "Frame1", 240, 2850, 855, 255},
    {"Label1(9)", "Frame1", 1245, 2880, 3105, 195},
    {"chkPIO(10)", "Frame1", 240, 3120, 855, 255},
    {"Label1(10)", "Frame1", 1245, 3150, 3105, 195},
    {"chkPIO(11)", "Frame1", 240, 3390, 855, 255},
    {"Label1(11)", "Frame1", 1245, 3420, 3105, 195},
};

// Whole-number division is exact here because each measure in Layout is a multiple of 15: Frame1
// at 30, 45, 4545, 4155 gives 2, 3, 303, 277. A new entry that is not a multiple would be cut
// down, while the toolkit rounds to the nearest pixel.
QRect pixels(const Placed& p) {
    return QRect(p.left / 15, p.top / 15, p.width / 15, p.height / 15);
}

// Each test builds and shows a whole panel of its own with a fake control as the device, so clicks
// and keys in one test leave nothing behind for the next.
class QtWindowLayout : public ::testing::Test {
protected:
    qt_test::QtPanel panel;
};

// A failure here does not stop the other tests, but it explains why their pixel positions are off.
TEST_F(QtWindowLayout, ScreenIs96Dpi) {
    // Everything below assumes it; the offscreen screen has it.
    ASSERT_EQ(panel.toolkit.dpi(), 96.0);
}

TEST_F(QtWindowLayout, EveryControlSitsWhereTheLayoutPutsIt) {
    for (const Placed& p : Layout) {
        SCOPED_TRACE(p.name);
        // The lookup throws when the name is not found, so w is not null here and a lost control
        // is reported by name.
        QWidget* w = panel.widget(p.name);
        // geometry() is relative to the parent widget, so the numbers mean something only together
        // with the parent check below.
        EXPECT_EQ(w->geometry(), pixels(p));
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString(p.parent));
        // True only if the parents are visible as well.
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(QtWindowLayout, WindowIsFixedWithoutMaximise) {
    QWidget* window = panel.window();
    EXPECT_EQ(window->objectName(), QString("frmMain"));
    EXPECT_EQ(window->windowTitle(), QString("Tarvolin"));
    // 4605 by 4680 twips at 15 to the pixel. Equal minimum and maximum sizes are what keeps the
    // user from resizing the window.
    EXPECT_EQ(window->size(), QSize(307, 312));
    EXPECT_EQ(window->minimumSize(), QSize(307, 312));
    EXPECT_EQ(window->maximumSize(), QSize(307, 312));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // A pixmap is requested because an icon can be set and still have no picture to draw.
    EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());
}

TEST_F(QtWindowLayout, WindowIsCentredOnTheScreen) {
    QWidget* window = panel.window();
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    // The distance is the horizontal plus the vertical offset. Halving whole pixels can put the
    // centre one off in each direction, hence the 2. The window is measured with its frame, the
    // screen without the areas reserved by the desktop.
    EXPECT_LE((window->frameGeometry().center() - screenCentre).manhattanLength(), 2);
}

TEST_F(QtWindowLayout, CaptionsAtStart) {
    struct Caption {
        QString name;
        QString text;
    };
    std::vector<Caption> captions{{"Label2(0)", "PIO"},          {"Label2(1)", "PIO Description"},
                                  {"cmdPIO(0)", "Read"},         {"labOnIRQ", "OnIRQ Event"},
                                  {"chkAutoMode", "Disable Auto Mode"},
                                  {"cmdAutoScan", "Auto Scan"}};
    // At start a pin's box and the label beside it carry the same text, such as "PIO 3" for
    // chkPIO(3) and Label1(3).
    for (int i = 0; i < 12; ++i) {
        const QString pin = "PIO " + QString::number(i);
        captions.push_back({"chkPIO(" + QString::number(i) + ")", pin});
        captions.push_back({"Label1(" + QString::number(i) + ")", pin});
    }
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.name.toStdString());
        QWidget* w = panel.widget(c.name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), c.text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), c.text);
        } else {
            // Records the failure and goes on, so the remaining captions are still checked.
            ADD_FAILURE() << "neither label nor button";
        }
    }
}

TEST_F(QtWindowLayout, FrameShowsOneAmpersandAndNoAccessKey) {
    auto* frame = panel.widget<QGroupBox>("Frame1");
    ASSERT_NE(frame, nullptr);
    // Qt draws "&&" as one "&"; its accessible name is the text as shown.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(frame);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString("PIO & Interrupt"));
    // The raw title is examined here: a "&&" yields no key, while a single "&" before a letter
    // would yield Alt with that letter.
    EXPECT_TRUE(QKeySequence::mnemonic(frame->title()).isEmpty());
    EXPECT_FALSE(frame->isCheckable());
}

TEST_F(QtWindowLayout, HeadingsAreBoldBlueOnGreyAndCentred) {
    for (const char* name : {"Label2(0)", "Label2(1)"}) {
        SCOPED_TRACE(name);
        auto* heading = panel.widget<QLabel>(name);
        ASSERT_NE(heading, nullptr);
        const QFont font = heading->font();
        // family() returns the name that was asked for, even where the font is not installed and
        // Qt draws with another one.
        EXPECT_EQ(font.family(), QString("MS Sans Serif"));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
        EXPECT_EQ(font.weight(), QFont::Bold);
        EXPECT_FALSE(font.italic());
        EXPECT_FALSE(font.underline());
        EXPECT_FALSE(font.strikeOut());
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        EXPECT_EQ(heading->palette().color(QPalette::Window), QColor(128, 128, 128));
        // The grey in the palette shows on screen only with auto fill on, so both are checked.
        EXPECT_TRUE(heading->autoFillBackground());
        EXPECT_TRUE(heading->alignment().testFlag(Qt::AlignHCenter));
        EXPECT_EQ(heading->frameShape(), QFrame::NoFrame);
    }
}

TEST_F(QtWindowLayout, LabelsAndIndicatorStyles) {
    auto* indicator = panel.widget<QLabel>("labOnIRQ");
    ASSERT_NE(indicator, nullptr);
    // Taken from the application's palette, so that the expected colour does not come from the
    // label under test.
    const QColor buttonFace = QApplication::palette(indicator).color(QPalette::Button);
    EXPECT_EQ(indicator->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(indicator->palette().color(QPalette::Window), buttonFace);
    EXPECT_FALSE(indicator->autoFillBackground()) << "button face is the normal background";
    EXPECT_TRUE(indicator->alignment().testFlag(Qt::AlignHCenter));
    // The indicator has a border one pixel wide, unlike the headings and the pin descriptions,
    // which have none.
    EXPECT_NE(indicator->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(indicator->lineWidth(), 1);

    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        auto* label = panel.widget<QLabel>("Label1(" + QString::number(i) + ")");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->alignment().testFlag(Qt::AlignLeft));
        EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
        // The colour is set in the palette although it is not painted; the container's background
        // shows through.
        EXPECT_EQ(label->palette().color(QPalette::Window), buttonFace);
        EXPECT_FALSE(label->autoFillBackground());
        EXPECT_FALSE(label->font().bold());
    }
}

TEST_F(QtWindowLayout, EverythingStartsUncheckedAndIdle) {
    for (int i = 0; i < 12; ++i) {
        auto* box = panel.widget<QCheckBox>("chkPIO(" + QString::number(i) + ")");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->checkState(), Qt::Unchecked) << i;
        EXPECT_TRUE(box->isEnabled());
    }
    // Looked up as a push button and not as a QCheckBox, so its state is read with isChecked().
    auto* toggle = panel.widget<QPushButton>("chkAutoMode");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(panel.widget("cmdPIO(0)")->isEnabled());
    EXPECT_TRUE(panel.widget("cmdAutoScan")->isEnabled());
    EXPECT_FALSE(panel.form->TimerClear().enabled());
}

TEST_F(QtWindowLayout, NothingReachesTheDeviceAtStart) {
    QTest::qWait(200);  // let any queued start-up work run
    // QtPanel does not clear the recorded calls after building the form, so calls made during
    // construction would count here too.
    EXPECT_TRUE(panel.control->calls().empty());
}

TEST_F(QtWindowLayout, TabCyclesThroughTheBoxesAndButtons) {
    QWidget* window = panel.window();
    // Without an active window focusWidget() is null, and the keys below would have no target.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString("chkPIO(0)"));

    // The Read button follows the first box because it comes second in the focus order, not
    // because of its place on screen. There are 15 stops and 16 steps: the 15th returns to
    // chkPIO(0) and the 16th repeats the first, which proves that the order wraps round.
    QStringList expected{"cmdPIO(0)"};
    for (int i = 1; i < 12; ++i) expected << "chkPIO(" + QString::number(i) + ")";
    expected << "chkAutoMode" << "cmdAutoScan" << "chkPIO(0)" << "cmdPIO(0)";
    QStringList visited;
    for (int step = 0; step < expected.size(); ++step) {
        // The focus widget is looked up again at each step, because the key goes to the widget it
        // is sent to, wherever the focus is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected);

    // Frames and labels never take the focus.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
}

TEST_F(QtWindowLayout, NoButtonIsPressedByEnterOrEscape) {
    // Enter presses a QPushButton only through these two flags. The keys below go to the focused
    // box, so the flags have to be checked on each button separately.
    for (QPushButton* button : panel.window()->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    QWidget* window = panel.window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    qt_test::ModalBoxGuard guard;  // a scan started by mistake ends with a box
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(QApplication::focusWidget(), key);
    // Gives work queued by the keys time to run before the checks that nothing happened.
    QTest::qWait(50);
    EXPECT_TRUE(panel.control->calls().empty());
    EXPECT_EQ(guard.closed(), 0);
    // The focus starts on this box, so it is the one that received the keys.
    EXPECT_EQ(panel.form->chkPIO(0).value(), 0);
}

}  // namespace
