// What the Qt controls add on top of the shared contract: how they show the
// seam's state on screen, the keyboard, and the toolkit's own operations.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/qt/qt_text.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/qt_widget_holder.h"
#include "tests/support/qt_test_support.h"

using platform::CheckBox;
using platform::ColourWord;
using platform::ControlSpec;
using platform::qt::widgetOf;
namespace colour = platform::colour;

namespace {

// Each test gets its own toolkit and one window that is not yet shown. Tests that need real input
// call show() themselves; those that only read widget state or grab a picture can leave the window
// hidden.
class QtControls : public ::testing::Test {
protected:
    QtControls() : window(toolkit.createWindow({"frmTest", "Test", 4605, 4680})) {}

    // The name doubles as the caption. Rows are 300 twips apart and a control is 255 high, so they
    // do not overlap: row 0 covers 60 to 315 and row 1 starts at 360. At 96 dpi a control is 110
    // by 17 pixels.
    ControlSpec setup(const std::string& name, int row = 0) {
        return ControlSpec{name, -1, name, {240, 60 + 300 * row, 1650, 255}, 0};
    }
    // Waits until the window is exposed, so that later clicks and keys meet a window that is
    // really up. A failed ASSERT leaves only this helper: the failure is recorded, but the test
    // body goes on.
    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(*window)));
    }

    // Must stay above window: the constructor creates the window from it, and members are
    // destroyed in reverse order, so the toolkit outlives the window.
    platform::qt::QtToolkit toolkit{96.0};
    std::unique_ptr<platform::Window> window;
};

TEST_F(QtControls, CheckBoxShowsItsValue) {
    auto standard = toolkit.createCheckBox(*window, setup("chkA"), CheckBox::Style::Standard);
    auto graphical = toolkit.createCheckBox(*window, setup("chkB", 1), CheckBox::Style::Graphical);
    auto* box = qobject_cast<QCheckBox*>(widgetOf(*standard));
    auto* button = qobject_cast<QPushButton*>(widgetOf(*graphical));
    ASSERT_TRUE(box && button);
    // Only a checkable push button can stay down; without this, isChecked() below would be false
    // for every value.
    EXPECT_TRUE(button->isCheckable());

    struct Case {
        int16_t value;
        Qt::CheckState boxState;
        bool buttonDown;  // a grayed toggle shows pressed
    };
    // The order enters the grayed value from 1 and from 0, and leaves it to 0 and to 1, so a state
    // left over from the step before would show up.
    for (const Case& c : {Case{1, Qt::Checked, true}, Case{2, Qt::PartiallyChecked, true},
                          Case{0, Qt::Unchecked, false}, Case{2, Qt::PartiallyChecked, true},
                          Case{1, Qt::Checked, true}}) {
        SCOPED_TRACE(c.value);
        standard->setValue(c.value);
        graphical->setValue(c.value);
        EXPECT_EQ(box->checkState(), c.boxState);
        EXPECT_EQ(button->isChecked(), c.buttonDown);
    }
}

// Space, and the toggle action of assistive technology (which flips the
// widget with no click), act as a user's click: the value changes as a
// click changes it, Click is raised once, and the widget shows the value.
TEST_F(QtControls, SpaceAndAccessibleToggleActLikeAClick) {
    struct Case {
        CheckBox::Style style;
        int16_t before;
        int16_t after;
    };
    // The step from 0 to 1 matters most: a tristate QCheckBox left to itself goes from unchecked
    // to partially checked, which would be the value 2.
    const Case cases[] = {
        {CheckBox::Style::Standard, 0, 1},  {CheckBox::Style::Standard, 1, 0},
        {CheckBox::Style::Standard, 2, 1},  {CheckBox::Style::Graphical, 0, 1},
        {CheckBox::Style::Graphical, 1, 0}, {CheckBox::Style::Graphical, 2, 1},
    };
    struct Way {
        const char* name;
        std::function<void(QWidget*)> toggle;
    };
    const Way ways[] = {
        {"Space",
         [](QWidget* widget) {
             widget->setFocus();
             QTest::keyClick(widget, Qt::Key_Space);
         }},
        {"toggle action",
         [](QWidget* widget) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
             // In a lambda a failed ASSERT returns from the lambda only. The expectations after
             // the call still run and then fail as well, because nothing was toggled.
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    // Each way gets a new set of boxes, since the way before has already changed the values and
    // attached handlers to its own.
    for (const Way& way : ways) {
        std::vector<std::unique_ptr<CheckBox>> boxes;
        for (const Case& c : cases) {
            // The number of boxes made so far serves as the row, so the six boxes stand below each
            // other.
            boxes.push_back(toolkit.createCheckBox(*window, setup("chk", static_cast<int>(boxes.size())),
                                                   c.style));
            // Written before a handler is attached: a write from code raises Click too, and the
            // starting value must not end up in seen.
            boxes.back()->setValue(c.before);
        }
        show();
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(std::string(way.name) + ", case " + std::to_string(i));
            CheckBox& box = *boxes[i];
            std::vector<int16_t> seen;
            // Reading the value inside the handler proves that it had changed by the time Click
            // was raised. Comparing seen with a list of one element also catches a second Click.
            box.onClick([&] { seen.push_back(box.value()); });
            QWidget* widget = widgetOf(box);
            way.toggle(widget);
            EXPECT_EQ(seen, std::vector<int16_t>{cases[i].after});
            EXPECT_EQ(box.value(), cases[i].after);
            // A standard box shows all three values, so its state is turned back into a number. A
            // graphical one is only up or down, so 1 and 2 look the same and the check is for
            // nonzero.
            if (auto* standard = qobject_cast<QCheckBox*>(widget))
                EXPECT_EQ(qt_test::shownValue(standard), cases[i].after);
            else
                EXPECT_EQ(qobject_cast<QPushButton*>(widget)->isChecked(), cases[i].after != 0);
        }
    }
}

TEST_F(QtControls, BackgroundColoursShowAsTheirWords) {
    auto label = toolkit.createLabel(*window, setup("Label1"), {});
    auto standard = toolkit.createCheckBox(*window, setup("chkA", 1), CheckBox::Style::Standard);
    auto graphical = toolkit.createCheckBox(*window, setup("chkB", 2), CheckBox::Style::Graphical);
    QWidget* labelWidget = widgetOf(*label);
    QWidget* boxWidget = widgetOf(*standard);
    QWidget* buttonWidget = widgetOf(*graphical);
    // Read from the application's palette for this kind of widget, not from the label's own, which
    // the loop below changes.
    const QColor buttonFace = QApplication::palette(labelWidget).color(QPalette::Button);

    struct Case {
        ColourWord word;
        QColor shown;
    };
    // Button face comes last on purpose: the auto fill that blue switched on has to be switched
    // off again.
    for (const Case& c : {Case{colour::Green, QColor(0, 255, 0)}, Case{colour::Red, QColor(255, 0, 0)},
                          Case{colour::Grey, QColor(128, 128, 128)},
                          Case{colour::Blue, QColor(0, 0, 255)},
                          Case{colour::ButtonFace, buttonFace}}) {
        SCOPED_TRACE(c.word);
        label->setBackColor(c.word);
        standard->setBackColor(c.word);
        graphical->setBackColor(c.word);
        // Button face is the normal background: nothing is painted over the
        // container's.
        const bool painted = c.word != colour::ButtonFace;
        EXPECT_EQ(labelWidget->palette().color(QPalette::Window), c.shown);
        EXPECT_EQ(labelWidget->autoFillBackground(), painted);
        // The box is asked for its role because auto fill paints with whatever background role the
        // widget has.
        EXPECT_EQ(boxWidget->palette().color(boxWidget->backgroundRole()), c.shown);
        EXPECT_EQ(boxWidget->autoFillBackground(), painted);
        // A push button draws its face with the Button role, so the colour belongs there and auto
        // fill stays off even for the painted colours.
        EXPECT_EQ(buttonWidget->palette().color(QPalette::Button), c.shown);
        EXPECT_FALSE(buttonWidget->autoFillBackground()) << "paints around its face";
        if (painted) {
            // On screen: the right edge, clear of box and caption, shows the
            // colour itself.
            for (QWidget* w : {labelWidget, boxWidget}) {
                // grab() renders the widget without the window being shown. At one image pixel per
                // widget pixel, the point read in a 110 by 17 control is (109, 8).
                const QImage image = w->grab().toImage();
                EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), c.shown)
                    << w->objectName().toStdString();
            }
        }
    }
}

TEST_F(QtControls, LabelForeColourAndSystemButtonText) {
    platform::LabelStyle white;
    white.foreColor = colour::White;
    auto whiteLabel = toolkit.createLabel(*window, setup("labWhite"), white);
    auto plain = toolkit.createLabel(*window, setup("labPlain", 1), {});
    EXPECT_EQ(widgetOf(*whiteLabel)->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // A label made with the default style takes the button text colour, although QLabel draws its
    // text with the WindowText role.
    EXPECT_EQ(widgetOf(*plain)->palette().color(QPalette::WindowText),
              QApplication::palette(widgetOf(*plain)).color(QPalette::ButtonText));
}

TEST_F(QtControls, LabelShowsAmpersandsWithoutAccessKeys) {
    auto label = toolkit.createLabel(*window, setup("Label1"), {});
    auto* widget = qobject_cast<QLabel*>(widgetOf(*label));
    ASSERT_NE(widget, nullptr);
    struct Case {
        const char* caption;
        const char* shown;
    };
    // A pair gives one "&" and a single one before a character is dropped. In "a&&&b" the first
    // two give "&" and the third vanishes before the b. A last "&" has nothing to mark and stays.
    for (const Case& c : {Case{"PIO && Interrupt", "PIO & Interrupt"}, Case{"&Read", "Read"},
                          Case{"a&&&b", "a&b"}, Case{"tail&", "tail&"},
                          Case{"<b>P1.0</b>", "<b>P1.0</b>"}}) {
        SCOPED_TRACE(c.caption);
        label->setCaption(c.caption);
        EXPECT_EQ(widget->text(), QString::fromUtf8(c.shown));
        // text() returns the tags of "<b>P1.0</b>" whether or not QLabel interprets them, so only
        // the format proves that they are shown as typed.
        EXPECT_EQ(widget->textFormat(), Qt::PlainText);
    }
}

// A label that describes a box is its buddy, for which Qt reads "&" as an
// access key: it must show and read the same as one that describes nothing.
TEST_F(QtControls, LabelOfABoxShowsAmpersandsAsOthers) {
    auto box = toolkit.createCheckBox(*window, setup("chkPIO"), CheckBox::Style::Standard);
    auto linked = toolkit.createLabel(*window, setup("Label1", 1), {});
    auto plain = toolkit.createLabel(*window, setup("Label2", 2), {});
    linked->setLabelFor(*box);
    show();
    for (const char* caption : {"P1.2 && P1.3 (LED)", "&Read", "a&&&b", "tail&", "PIO 4"}) {
        SCOPED_TRACE(caption);
        linked->setCaption(caption);
        plain->setCaption(caption);
        // Both labels have the same size and style and differ only in the link, so an underlined
        // letter or a lost character makes the pictures differ.
        const QImage shown = widgetOf(*linked)->grab().toImage();
        EXPECT_EQ(shown, widgetOf(*plain)->grab().toImage());
        EXPECT_EQ(qt_test::accessibleText(widgetOf(*linked), QAccessible::Name),
                  platform::shownCaption(caption));
    }
}

TEST_F(QtControls, LabelClickNeedsTheLeftButtonReleasedOverIt) {
    auto label = toolkit.createLabel(*window, setup("Label1"), {});
    int clicks = 0;
    label->onClick([&] { ++clicks; });
    show();
    QWidget* widget = widgetOf(*label);
    const QPoint inside = widget->rect().center();

    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_EQ(clicks, 0);
    // The press lands inside and the release outside the top left corner, as when a user drags off
    // the label to change their mind.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    EXPECT_EQ(clicks, 0);
    // The full click comes last to show that the handler is attached; without it the two zeros
    // above would prove nothing.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(clicks, 1);
}

TEST_F(QtControls, MessageBoxIsAModalWarningWithOk) {
    show();
    bool inspected = false;
    // Queued before the call because messageBox() does not return until the box is closed; the
    // timer fires in the event loop that runs meanwhile. If no message box is found, the ASSERT
    // leaves the lambda and inspected stays false.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        inspected = true;
        EXPECT_EQ(box->text(), QString("No module found!!"));
        EXPECT_EQ(box->windowTitle(), QString("Tarvolin"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_TRUE(box->isModal());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // Has to exist before the call that blocks. If the click on OK does not close the box, the
    // guard does after three seconds, and the test fails instead of hanging.
    qt_test::ModalBoxGuard guard;
    toolkit.messageBox("No module found!!", platform::MessageIcon::Exclamation, "Tarvolin");
    EXPECT_TRUE(inspected);
    EXPECT_EQ(guard.closed(), 0) << "the box did not close with OK";
}

TEST_F(QtControls, SleepBlocksTheThread) {
    // With a tick due every 10 ms, a sleep of 100 ms that let events run would give several ticks.
    auto timer = toolkit.createTimer("TimerTest", 10);
    int ticks = 0;
    timer->onTimer([&] { ++ticks; });
    timer->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    toolkit.sleep(100);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(ticks, 0) << "events ran during the sleep";
    timer->setEnabled(false);
}

TEST_F(QtControls, TwipsBecomePixelsAtTheToolkitsDpi) {
    // A second toolkit is needed because at 96 dpi these measures divide evenly by 15 and rounding
    // would never show.
    platform::qt::QtToolkit at120{120.0};
    auto wide = at120.createWindow({"frmTest", "Test", 4605, 4680});
    auto box = at120.createCheckBox(*wide, ControlSpec{"chk", -1, "x", {1245, 4245, 1650, 375}, 0},
                                    CheckBox::Style::Standard);
    // 120 / 1440 = 1/12 pixel per twip, rounded to the nearest pixel.
    EXPECT_EQ(widgetOf(*wide)->size(), QSize(384, 390));
    // 1245 / 12 = 103.75 gives 104, 4245 / 12 = 353.75 gives 354, 1650 / 12 = 137.5 gives 138 and
    // 375 / 12 = 31.25 gives 31. The width is rounded by itself: taken from the rounded edges, 241
    // - 104, it would be 137.
    EXPECT_EQ(widgetOf(*box)->geometry(), QRect(104, 354, 138, 31));
}

TEST_F(QtControls, CloseAsksTheUnloadHandler) {
    // The handler reads this by reference, so changing it later changes the next answer: nonzero
    // cancels the unload, 0 lets the window go.
    int16_t answer = -1;
    int unloads = 0;
    window->onUnload([&](int16_t& cancel) {
        ++unloads;
        cancel = answer;
    });
    show();
    QWidget* widget = widgetOf(*window);

    window->close();
    EXPECT_EQ(unloads, 1);
    EXPECT_TRUE(widget->isVisible()) << "a cancelled unload let the window close";

    answer = 0;
    // This time the close comes from Qt's side, and it must ask the same handler. The widget is
    // still read afterwards, so closing has to hide it and not delete it.
    EXPECT_TRUE(widget->close());
    EXPECT_EQ(unloads, 2);
    EXPECT_FALSE(widget->isVisible());
}

}  // namespace
