// The window as built through the seam: every control's twips, caption and
// style, the control arrays, and the focus order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/panel_fixture.h"

using fake::Panel;
using platform::Control;
using platform::LabelStyle;
using platform::TwipsRect;
namespace colour = platform::colour;

namespace {

struct Placed {
    // Points into the panel's form without owning the control, so a row is valid only while that
    // Panel lives.
    const Control* control;
    std::string caption;
    TwipsRect rect;
    int tabIndex;
};

TEST(WindowLayout, EveryControlAtItsPlaceWithItsCaption) {
    Panel p;
    frmMain& f = *p.form;
    // The tops are listed because the spacing is uneven: rows are 270 twips apart except for 285
    // between rows 1 and 2, so 405 + 270 * i would be wrong from row 2 on.
    const int boxTops[12] = {405, 675, 960, 1230, 1500, 1770, 2040, 2310, 2580, 2850, 3120, 3390};
    std::vector<Placed> expected{
        {&f.Frame1(), "PIO && Interrupt", {30, 45, 4545, 4155}, 0},
        {&f.chkAutoMode(), "Disable Auto Mode", {1245, 4245, 1650, 375}, 14},
        {&f.cmdAutoScan(), "Auto Scan", {2910, 4245, 1650, 375}, 16},
        {&f.Label2(0), "PIO", {240, 210, 855, 195}, 29},
        {&f.Label2(1), "PIO Description", {1245, 210, 3105, 195}, 30},
        {&f.cmdPIO(0), "Read", {2715, 3690, 1650, 390}, 2},
        {&f.labOnIRQ(), "OnIRQ Event", {240, 3765, 2370, 240}, 15},
    };
    for (int16_t i = 0; i < 12; ++i) {
        const std::string caption = "PIO " + std::to_string(i);
        // The Read button holds tab index 2, between box 0 and box 1. Box 0 therefore has 1, and
        // the later boxes have 2 + i, from 3 to 13.
        expected.push_back({&f.chkPIO(i), caption, {240, boxTops[i], 855, 255}, i == 0 ? 1 : 2 + i});
        // A label 195 high, set 30 below the top of a box 255 high, leaves 30 below it too, so
        // both are centred on the same line. The labels take tab indexes 17 to 28.
        expected.push_back({&f.Label1(i), caption, {1245, boxTops[i] + 30, 3105, 195}, 17 + i});
    }
    for (const Placed& e : expected) {
        // The checks are the same lines for every control, so the trace names the one that failed.
        SCOPED_TRACE(e.control->name() + "(" + std::to_string(e.control->index()) + ")");
        EXPECT_EQ(e.control->caption(), e.caption);
        EXPECT_EQ(e.control->rect(), e.rect);
        EXPECT_EQ(e.control->tabIndex(), e.tabIndex);
    }
    EXPECT_EQ(f.form().clientWidthTwips(), 4605);
    EXPECT_EQ(f.form().clientHeightTwips(), 4680);
    EXPECT_EQ(f.chkPIO.Count(), 12);
    EXPECT_EQ(f.Label1.Count(), 12);
    EXPECT_EQ(f.Label2.Count(), 2);
    EXPECT_EQ(f.cmdPIO.Count(), 1);
    // Valid indexes are 0 to 11; one past the end must throw and not yield a control.
    EXPECT_THROW(f.chkPIO(12), std::out_of_range);
}

TEST(WindowLayout, StylesOfCheckBoxesAndLabels) {
    Panel p;
    frmMain& f = *p.form;
    EXPECT_EQ(f.chkAutoMode().style(), platform::CheckBox::Style::Graphical);
    EXPECT_EQ(f.chkPIO(0).style(), platform::CheckBox::Style::Standard);
    for (int16_t i = 0; i < 2; ++i) {
        const LabelStyle& s = f.Label2(i).style();
        EXPECT_EQ(s.backColor, colour::Grey);
        EXPECT_EQ(s.foreColor, colour::Blue);
        EXPECT_EQ(s.align, LabelStyle::Align::Center);
        EXPECT_EQ(s.font.family, "MS Sans Serif");
        EXPECT_DOUBLE_EQ(s.font.pointSize, 8.25);
        EXPECT_EQ(s.font.weight, 700);
        EXPECT_FALSE(s.font.italic || s.font.underline || s.font.strikeOut);
    }
    const LabelStyle& irq = f.labOnIRQ().style();
    EXPECT_EQ(irq.foreColor, colour::White);
    EXPECT_EQ(irq.backColor, colour::ButtonFace);
    EXPECT_EQ(irq.border, LabelStyle::Border::Single);
    EXPECT_EQ(irq.align, LabelStyle::Align::Center);
    const LabelStyle& pin = f.Label1(0).style();
    EXPECT_EQ(pin.align, LabelStyle::Align::Left);
    EXPECT_EQ(pin.border, LabelStyle::Border::None);
    // An empty family means that the pin labels name no font of their own, unlike the two
    // headings.
    EXPECT_TRUE(pin.font.family.empty());
}

TEST(WindowLayout, FocusCyclesBoxesReadToggleAndScan) {
    Panel p;
    frmMain& f = *p.form;
    // This follows the tab indexes but leaves out the frame at 0 and the indicator label at 15,
    // which take no focus. The pointers are compared, so it must be these very controls.
    std::vector<Control*> expected{&f.chkPIO(0), &f.cmdPIO(0)};
    for (int16_t i = 1; i < 12; ++i) expected.push_back(&f.chkPIO(i));
    expected.push_back(&f.chkAutoMode());
    expected.push_back(&f.cmdAutoScan());
    EXPECT_EQ(p.window().focusOrder, expected);
    EXPECT_EQ(p.window().initialFocus, &f.chkPIO(0));
    // Building the panel must not show the window; only show() does, and it sends nothing to the
    // control.
    EXPECT_FALSE(p.window().shown);
    f.show();
    EXPECT_TRUE(p.window().shown);
    EXPECT_TRUE(p.log.empty());
}

struct TwipsCase {
    int twips;
    double dpi;
    int pixels;
};

// A twip is 1/1440 inch, so pixels are twips * dpi / 1440: 4605 at 96 dpi is exactly 307. Halves
// go up: 4605 at 144 is 460.5 and gives 461, and 30 at 120 is 2.5 and gives 3. Rounding halves to
// even would give 460 and 2.
TEST(Twips, ToPixels) {
    for (const TwipsCase& c : std::vector<TwipsCase>{
             {4605, 96, 307}, {4680, 96, 312}, {15, 96, 1}, {285, 96, 19}, {0, 96, 0},
             {4605, 144, 461}, {4680, 120, 390}, {30, 120, 3}}) {
        EXPECT_EQ(platform::twipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " @ " << c.dpi;
    }
}

}  // namespace
