// One set of tests for the behaviour of the controls that the panel relies on,
// run against the fake toolkit and against the Qt toolkit, so the two cannot
// drift apart. Each side makes controls in a window and acts as the user: the
// fake through its hooks, Qt through real mouse clicks on the widgets. What a
// control tells assistive technology is read on the fake from what it was
// told, on Qt through Qt's accessibility interfaces and events.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "platform/qt/qt_widget_holder.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/fake_toolkit.h"

using platform::CheckBox;
using platform::ControlSpec;

// The sides have a named namespace, so that the test listings name each test
// by its side: "SeamContract.LabelClickIsRaised<seam::QtSide>".
namespace seam {

class FakeSide {
public:
    FakeSide() : m_window(m_toolkit.createWindow({"frmTest", "Test", 4605, 4680})) {}
    platform::Toolkit& toolkit() { return m_toolkit; }
    platform::Container& container() { return *m_window; }
    void show() { m_window->show(); }

    void userClick(CheckBox& box) { dynamic_cast<fake::FakeCheckBox&>(box).userClick(); }
    void userClick(platform::Label& label) { dynamic_cast<fake::FakeLabel&>(label).userClick(); }
    void userClick(platform::CommandButton& button) {
        dynamic_cast<fake::FakeCommandButton&>(button).userClick();
    }

    bool tellsAccessibility() { return true; }
    std::vector<std::string> descriptionsTold(CheckBox& box) {
        return dynamic_cast<fake::FakeCheckBox&>(box).descriptionsTold;
    }
    std::vector<std::string> descriptionsTold(platform::Label& label) {
        return dynamic_cast<fake::FakeLabel&>(label).descriptionsTold;
    }
    std::string descriptionRead(CheckBox& box) {
        const auto& told = dynamic_cast<fake::FakeCheckBox&>(box).descriptionsTold;
        return told.empty() ? "" : told.back();
    }
    // Until it is told a name, a box is called by its caption.
    std::string nameRead(CheckBox& box) {
        const auto& told = dynamic_cast<fake::FakeCheckBox&>(box).namesTold;
        return told.empty() ? platform::shownCaption(box.caption()) : told.back();
    }
    bool linked(platform::Label& label, CheckBox& box) { return label.labelFor() == &box; }

    // Time passes with the event loop running.
    void letTimePass(int ms) { m_toolkit.advance(ms); }
    bool waitFor(const std::function<bool()>& done, int deadlineMs) {
        for (int waited = 0; !done() && waited < deadlineMs; waited += 10) m_toolkit.advance(10);
        return done();
    }

private:
    fake::FakeToolkit m_toolkit;
    std::unique_ptr<platform::Window> m_window;
};

class QtSide {
public:
    QtSide() : m_window(m_toolkit.createWindow({"frmTest", "Test", 4605, 4680})) {}
    platform::Toolkit& toolkit() { return m_toolkit; }
    platform::Container& container() { return *m_window; }
    void show() {
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(platform::qt::widgetOf(*m_window)));
    }

    template <typename Control>
    void userClick(Control& control) {
        qt_test::mouseClick(platform::qt::widgetOf(control));
    }

    void letTimePass(int ms) { QTest::qWait(ms); }
    bool waitFor(const std::function<bool()>& done, int deadlineMs) {
        return QTest::qWaitFor(done, deadlineMs);
    }

    bool tellsAccessibility() { return qt_test::AccessibilityEvents::raised(); }
    template <typename Control>
    std::vector<std::string> descriptionsTold(Control& control) {
        return m_events.descriptions(platform::qt::widgetOf(control));
    }
    std::string descriptionRead(CheckBox& box) {
        return qt_test::accessibleText(platform::qt::widgetOf(box), QAccessible::Description);
    }
    std::string nameRead(CheckBox& box) {
        return qt_test::accessibleText(platform::qt::widgetOf(box), QAccessible::Name);
    }
    // Linked both ways: the box is labelled by the label, the label labels it.
    bool linked(platform::Label& label, CheckBox& box) {
        QAccessibleInterface* boxFace = QAccessible::queryAccessibleInterface(platform::qt::widgetOf(box));
        QAccessibleInterface* labelFace =
            QAccessible::queryAccessibleInterface(platform::qt::widgetOf(label));
        const auto has = [](QAccessibleInterface* from, QAccessible::Relation relation,
                            QAccessibleInterface* to) {
            for (const auto& [other, kind] : from->relations(relation))
                if (other == to && kind == relation) return true;
            return false;
        };
        return has(boxFace, QAccessible::Label, labelFace) &&
               has(labelFace, QAccessible::Labelled, boxFace);
    }

private:
    qt_test::AccessibilityEvents m_events;  // before the controls, so it hears all they tell
    platform::qt::QtToolkit m_toolkit;
    std::unique_ptr<platform::Window> m_window;
};

}  // namespace seam

namespace {

template <typename Side>
class SeamContract : public ::testing::Test {
protected:
    // Controls are laid out in a column, one row each, so that clicks land on
    // the intended one.
    ControlSpec nextSpec(const std::string& name, const std::string& caption = "") {
        const int top = 60 + 300 * m_rows++;
        return ControlSpec{name, static_cast<int16_t>(m_rows), caption.empty() ? name : caption,
                           {240, top, 1650, 255}, 0};
    }
    std::unique_ptr<CheckBox> makeBox(CheckBox::Style style) {
        return side.toolkit().createCheckBox(side.container(), nextSpec("chkTest"), style);
    }

    Side side;

private:
    int m_rows = 0;
};

using Sides = ::testing::Types<seam::FakeSide, seam::QtSide>;
TYPED_TEST_SUITE(SeamContract, Sides);

constexpr CheckBox::Style Styles[] = {CheckBox::Style::Standard, CheckBox::Style::Graphical};

const char* styleName(CheckBox::Style style) {
    return style == CheckBox::Style::Standard ? "standard" : "graphical";
}

TYPED_TEST(SeamContract, UserClickChangesTheValueBeforeClickIsRaised) {
    struct Case {
        int16_t before;
        int16_t after;
    };
    // A user never moves a box into the grayed state.
    const Case cases[] = {{0, 1}, {1, 0}, {2, 1}};
    struct Probe {
        CheckBox::Style style;
        Case c;
        std::unique_ptr<CheckBox> box;
        std::vector<int16_t> seen;
    };
    std::vector<std::unique_ptr<Probe>> probes;
    for (CheckBox::Style style : Styles) {
        for (const Case& c : cases) {
            auto probe = std::make_unique<Probe>(Probe{style, c, this->makeBox(style), {}});
            probe->box->setValue(c.before);
            Probe* p = probe.get();
            p->box->onClick([p] { p->seen.push_back(p->box->value()); });
            probes.push_back(std::move(probe));
        }
    }
    this->side.show();

    for (auto& p : probes) {
        SCOPED_TRACE(std::string(styleName(p->style)) + " box at " + std::to_string(p->c.before));
        this->side.userClick(*p->box);
        EXPECT_EQ(p->box->value(), p->c.after);
        EXPECT_EQ(p->seen, std::vector<int16_t>{p->c.after});
    }
}

TYPED_TEST(SeamContract, CodeWriteRaisesClickInsideTheWrite) {
    for (CheckBox::Style style : Styles) {
        SCOPED_TRACE(styleName(style));
        auto box = this->makeBox(style);
        bool writing = false;
        struct Seen {
            int16_t value;
            bool insideWrite;
            bool operator==(const Seen&) const = default;
        };
        std::vector<Seen> seen;
        box->onClick([&] { seen.push_back({box->value(), writing}); });
        this->side.show();

        for (int16_t value : {1, 2, 0, 2, 1}) {
            writing = true;
            box->setValue(value);
            writing = false;
        }
        const std::vector<Seen> expected{{1, true}, {2, true}, {0, true}, {2, true}, {1, true}};
        EXPECT_EQ(seen, expected);
    }
}

TYPED_TEST(SeamContract, WritingTheValueTheBoxHoldsRaisesNothing) {
    for (CheckBox::Style style : Styles) {
        auto box = this->makeBox(style);
        int clicks = 0;
        box->onClick([&] { ++clicks; });
        this->side.show();
        for (int16_t value : {0, 1, 2}) {
            SCOPED_TRACE(std::string(styleName(style)) + " value " + std::to_string(value));
            box->setValue(value);
            clicks = 0;
            box->setValue(value);
            EXPECT_EQ(clicks, 0);
        }
    }
}

TYPED_TEST(SeamContract, LabelClickIsRaised) {
    auto label =
        this->side.toolkit().createLabel(this->side.container(), this->nextSpec("Label1"), {});
    int clicks = 0;
    label->onClick([&] { ++clicks; });
    this->side.show();
    this->side.userClick(*label);
    EXPECT_EQ(clicks, 1);
}

TYPED_TEST(SeamContract, DisabledButtonGivesNoClick) {
    auto button = this->side.toolkit().createCommandButton(this->side.container(),
                                                           this->nextSpec("cmdTest"));
    int clicks = 0;
    button->onClick([&] { ++clicks; });
    this->side.show();

    this->side.userClick(*button);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    this->side.userClick(*button);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);
    this->side.userClick(*button);
    EXPECT_EQ(clicks, 2);
}

TYPED_TEST(SeamContract, TimerTicksOnlyWhileOn) {
    constexpr int Interval = 50;
    auto timer = this->side.toolkit().createTimer("TimerTest", Interval);
    int ticks = 0;
    // Like the panel's clear timer, the tick switches the timer off.
    timer->onTimer([&] {
        ++ticks;
        timer->setEnabled(false);
    });
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(timer->interval(), Interval);

    this->side.letTimePass(4 * Interval);
    EXPECT_EQ(ticks, 0) << "a timer that was never switched on ticked";

    timer->setEnabled(true);
    EXPECT_TRUE(this->side.waitFor([&] { return ticks == 1; }, 5000));
    EXPECT_FALSE(timer->enabled());

    this->side.letTimePass(4 * Interval);
    EXPECT_EQ(ticks, 1) << "a timer switched off by its tick ticked again";

    timer->setEnabled(true);
    timer->setEnabled(false);
    this->side.letTimePass(4 * Interval);
    EXPECT_EQ(ticks, 1) << "a timer switched off again ticked";
}

// A box tells its value and its colour in words, the value's first: each
// change once, a colour with a meaning again each time it is set, one without
// only when the words change. What assistive technology reads after each step
// is checked everywhere; what it is told, where the toolkit tells it
// (Qt: on a display with the accessibility bus on, a ctest run of its own).
TYPED_TEST(SeamContract, BoxTellsValueAndColourInWords) {
    using namespace platform::colour;
    std::vector<std::unique_ptr<CheckBox>> boxes;  // each keeps its widget, so events stay apart
    for (CheckBox::Style style : Styles) {
        SCOPED_TRACE(styleName(style));
        auto& box = boxes.emplace_back(this->makeBox(style));
        box->setValueWords({"low", "high", "released"});
        box->setColourMeanings({{Green, "done"}, {Red, "failed"}});
        this->side.show();

        std::vector<std::string> read;
        const std::vector<std::function<void()>> steps{
            [&] { box->setValue(2); },
            [&] { box->setBackColor(Green); },
            [&] { box->setBackColor(Green); },
            [&] { box->setBackColor(ButtonFace); },
            [&] { box->setBackColor(ButtonFace); },
            [&] { box->setBackColor(Red); },
            [&] { this->side.userClick(*box); },  // grayed becomes checked, still red
        };
        for (const auto& step : steps) {
            step();
            read.push_back(this->side.descriptionRead(*box));
        }
        EXPECT_EQ(read, (std::vector<std::string>{"released", "released, done", "released, done",
                                                  "released", "released", "released, failed",
                                                  "high, failed"}));
        EXPECT_EQ(box->accessibleDescription(), "high, failed");
        if (!this->side.tellsAccessibility()) continue;
        EXPECT_EQ(this->side.descriptionsTold(*box),
                  (std::vector<std::string>{"low", "released", "released, done", "released, done",
                                            "released", "released, failed", "high, failed"}));
    }
}

TYPED_TEST(SeamContract, LabelTellsItsColourInWords) {
    using namespace platform::colour;
    auto label = this->side.toolkit().createLabel(this->side.container(), this->nextSpec("labOnIRQ"), {});
    label->setColourMeanings({{Red, "interrupt"}});
    this->side.show();
    label->setBackColor(Red);
    label->setBackColor(Red);
    label->setBackColor(Green);  // no meaning here: told as no words
    label->setBackColor(ButtonFace);
    EXPECT_EQ(label->accessibleDescription(), "");
    if (!this->side.tellsAccessibility())
        GTEST_SKIP() << "Qt tells assistive technology nothing here: no accessibility bus";
    EXPECT_EQ(this->side.descriptionsTold(*label),
              (std::vector<std::string>{"interrupt", "interrupt", ""}));
}

// The label that describes a box names it too, where its caption says more
// than the box's own, and the two are linked for assistive technology.
TYPED_TEST(SeamContract, LabelNamesTheBoxItDescribes) {
    auto& toolkit = this->side.toolkit();
    auto box = toolkit.createCheckBox(this->side.container(), this->nextSpec("chkPIO", "PIO 4"),
                                      CheckBox::Style::Standard);
    auto label = toolkit.createLabel(this->side.container(), this->nextSpec("Label1", "PIO 4"), {});
    auto other = toolkit.createLabel(this->side.container(), this->nextSpec("Label2", "PIO"), {});
    label->setLabelFor(*box);
    this->side.show();

    EXPECT_TRUE(this->side.linked(*label, *box));
    EXPECT_FALSE(this->side.linked(*other, *box));
    EXPECT_EQ(this->side.nameRead(*box), "PIO 4");
    struct Case {
        const char* caption;
        const char* name;
    };
    for (const Case& c : {Case{"DO1 (Output Only)", "PIO 4, DO1 (Output Only)"},
                          Case{"P1.2 && P1.3", "PIO 4, P1.2 & P1.3"}, Case{"PIO 4", "PIO 4"}}) {
        SCOPED_TRACE(c.caption);
        label->setCaption(c.caption);
        EXPECT_EQ(box->accessibleName(), c.name);
        EXPECT_EQ(this->side.nameRead(*box), c.name);
    }
}

}  // namespace
