// What the window tells assistive technology, on the fake toolkit: the pin
// boxes' names and their labels, and every colour and pin value in words, each
// result told as it comes (also when it repeats the last one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/panel_fixture.h"

using fake::Panel;
using testing::ElementsAre;
using Lines = std::vector<std::string>;

namespace {

constexpr int16_t Rows = 12;

Lines boxNames(Panel& p) {
    Lines names;
    for (int16_t i = 0; i < Rows; ++i) {
        names.push_back(p.form->chkPIO(i).accessibleName());
        // The toolkit has been told the same name.
        EXPECT_EQ(p.box(i).namesTold.back(), names.back()) << "row " << i;
    }
    return names;
}

Lines boxDescriptions(Panel& p) {
    Lines words;
    for (int16_t i = 0; i < Rows; ++i) words.push_back(p.form->chkPIO(i).accessibleDescription());
    return words;
}

void forgetWhatWasTold(Panel& p) {
    for (int16_t i = 0; i < Rows; ++i) {
        p.box(i).descriptionsTold.clear();
        p.label(i).descriptionsTold.clear();
    }
}

struct ScanCase {
    const char* model;
    const char* identity;
    Lines names;
};

class NamesAfterAScan : public testing::TestWithParam<ScanCase> {};

// Before a scan each box is named by its pin and its row's label names it
// too; a scan adds the model's description where it says more than the pin.
TEST_P(NamesAfterAScan, BoxNamedByItsPinAndTheModelsDescription) {
    Panel p;
    for (int16_t i = 0; i < Rows; ++i) {
        EXPECT_EQ(p.form->Label1(i).labelFor(), &p.form->chkPIO(i)) << "row " << i;
        EXPECT_EQ(p.form->chkPIO(i).accessibleName(), "PIO " + std::to_string(i));
    }
    EXPECT_EQ(p.form->chkAutoMode().accessibleName(), "Disable Auto Mode");

    p.control->portNames[0] = "COM1";
    fake::FakeModule module;
    module.identity = GetParam().identity;
    p.control->modules.push_back(module);
    p.scanButton().userClick();

    ASSERT_EQ(p.form->chkAutoMode().value(), 1) << "the scan found no module";
    EXPECT_EQ(boxNames(p), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Models, NamesAfterAScan,
    testing::Values(
        ScanCase{"TKV350A", "FWR-K0941 V2.13",
                 {"PIO 0, PIO 0 (JTAG)", "PIO 1, PIO 1 (JTAG)", "PIO 2, PIO 2 (JTAG)",
                  "PIO 3, PIO 3 (JTAG)", "PIO 4, PIO 4 (Buzzer)", "PIO 5, PIO 5 (LED Green)",
                  "PIO 6, PIO 6 (LED Red)", "PIO 7, PIO 7 (LED Orange)", "PIO 8, PIO 8 (TXEN)",
                  "PIO 9, PIO 9 (IRQ)", "PIO 10, DO1 (Output Only)", "PIO 11, DO2 (Output Only)"}},
        // Rows whose description is the pin's own name keep the plain name.
        ScanCase{"TKV350", "FWR-K0925 V2.04",
                 {"PIO 0", "PIO 1", "PIO 2", "PIO 3", "PIO 4, PIO 4 (Buzzer)",
                  "PIO 5, PIO 5 (LED Green)", "PIO 6, PIO 6 (LED Red)",
                  "PIO 7, PIO 7 (LED Orange)", "PIO 8, PIO 8 (TXEN)", "PIO 9",
                  "PIO 10, DO1 (Output Only)", "PIO 11, DO2 (Output Only)"}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.model); });

// A Read pass tells each row's value and result; a second pass within the
// second tells them again although nothing changed; the tick leaves the
// values alone.
TEST(AccessiblePanel, ReadPassToldRowByRowAndAgainOnTheNextPass) {
    Panel p;
    auto& module = p.openModule();
    module.pins = {0, 1, 2, 0, 1, 2, 7, 0, 0, 0, 0, 1};  // 7: no pin value, the row fails
    EXPECT_THAT(boxDescriptions(p), testing::Each("low"));

    p.readButton().userClick();
    const Lines afterPass{"low, done",  "high, done", "released, done", "low, done",
                          "high, done", "released, done", "low, failed", "low, done",
                          "low, done",  "low, done",  "low, done",      "high, done"};
    EXPECT_EQ(boxDescriptions(p), afterPass);
    EXPECT_THAT(p.box(1).descriptionsTold, ElementsAre("low", "high", "high, done"));
    EXPECT_THAT(p.label(6).descriptionsTold, ElementsAre("failed"));

    forgetWhatWasTold(p);
    p.toolkit.advance(500);
    p.readButton().userClick();
    EXPECT_EQ(boxDescriptions(p), afterPass);
    EXPECT_THAT(p.box(2).descriptionsTold, ElementsAre("released, done"));
    EXPECT_THAT(p.label(2).descriptionsTold, ElementsAre("done"));
    EXPECT_THAT(p.label(6).descriptionsTold, ElementsAre("failed"));

    forgetWhatWasTold(p);
    p.toolkit.advance(1000);
    EXPECT_EQ(boxDescriptions(p), (Lines{"low", "high", "released", "low", "high", "released",
                                         "low", "low", "low", "low", "low", "high"}));
    EXPECT_THAT(p.box(2).descriptionsTold, ElementsAre("released"));
    EXPECT_THAT(p.label(2).descriptionsTold, ElementsAre(""));
}

// A click with no port open: the box tells its new value, then the failure;
// passing through button face on the way tells nothing.
TEST(AccessiblePanel, FailedWriteToldAfterTheNewValue) {
    Panel p;
    p.box(3).userClick();
    EXPECT_THAT(p.box(3).descriptionsTold, ElementsAre("low", "high", "high, failed"));
    EXPECT_THAT(p.label(3).descriptionsTold, ElementsAre("failed"));
    EXPECT_TRUE(p.box(4).descriptionsTold == Lines{"low"}) << "a neighbouring row was told";
}

// Each interrupt is told on the indicator, the second one too, and the tick
// clears it; the rows hear nothing of it.
TEST(AccessiblePanel, EveryInterruptToldOnTheIndicator) {
    Panel p;
    auto& indicator = static_cast<fake::FakeLabel&>(p.form->labOnIRQ());
    EXPECT_EQ(p.form->labOnIRQ().accessibleDescription(), "");

    p.control->interrupt();
    EXPECT_EQ(p.form->labOnIRQ().accessibleDescription(), "interrupt");
    p.toolkit.advance(300);
    p.control->interrupt();
    p.toolkit.advance(1000);

    EXPECT_THAT(indicator.descriptionsTold, ElementsAre("interrupt", "interrupt", ""));
    EXPECT_TRUE(p.label(0).descriptionsTold.empty());
    EXPECT_EQ(boxDescriptions(p), Lines(Rows, "low"));
}

}  // namespace
