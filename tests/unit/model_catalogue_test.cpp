// The model catalogue: every identity word, its near misses, and the three
// pin-description sets row by row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/model_catalogue.h"

using namespace model_catalogue;
using testing::ElementsAre;

namespace {

// The word and model are owned copies, while the set is only a view, so the catalogue text it
// points to must outlive the row.
struct Match {
    std::string word;
    std::string model;
    std::string_view set;
};

TEST(ModelCatalogue, EveryIdentityWordGivesItsModelAndSet) {
    for (const Match& m : std::vector<Match>{{"FWR0317", "ZD6", ZD6Set},
                                            {"FWR-K0317", "ZD6", ZD6Set},
                                            {"IMG-K0852", "ZD6-01 (ODM)", ZD6Set},
                                            {"FWR-K0874", "ZD6-02 (ODM)", ZD6Set},
                                            {"FWR-K0925", "TKV350", TKV350Set},
                                            {"FWR-K0941", "TKV350A", TKV350ASet}}) {
        const auto found = lookup(m.word);
        // Stops the test at the first unknown word, because the next lines dereference the result.
        ASSERT_TRUE(found) << m.word;
        EXPECT_EQ(found->modelWord, m.model) << m.word;
        // Four of the words share one set, so only the model tells IMG-K0852 from FWR-K0874.
        EXPECT_EQ(found->pinDescriptions, m.set) << m.word;
    }
}

TEST(ModelCatalogue, NearMissesMatchNothing) {
    // The misses cover wrong case, one character too many or too few, outer blanks and the empty
    // word. The last two are model names, which are results of a lookup and not keys to it.
    for (const char* word : {"fwr-k0941", "FWR-K0941X", "FWR-K094", "", " FWR-K0941", "FWR-K0941 ",
                             "Fwr0317", "ZD6", "TKV350A"}) {
        EXPECT_FALSE(lookup(word)) << '"' << word << '"';
    }
}

TEST(ModelCatalogue, SetsRowByRow) {
    // ElementsAre checks count and order as well as text, so a swapped pair fails. Each set has
    // twelve entries.
    EXPECT_THAT(splitSet(ZD6Set),
                ElementsAre("P1.0", "P1.1", "P1.2 (FOR WQ ORG LED)", "P1.3 (FOR WQ GREEN LED)",
                            "P1.4 (FOR WQ RED LED)", "P1.5 (FOR WQ BUZZER)", "P1.6 (FOR WQ RTSD)",
                            "P1.7 (FOR WQ CTSD)", "P4.0", "P4.1", "P4.2", "P4.3 (ISP Enable note)"));
    EXPECT_THAT(splitSet(TKV350Set),
                ElementsAre("PIO 0", "PIO 1", "PIO 2", "PIO 3", "PIO 4 (Buzzer)", "PIO 5 (LED Green)",
                            "PIO 6 (LED Red)", "PIO 7 (LED Orange)", "PIO 8 (TXEN)", "PIO 9",
                            "DO1 (Output Only)", "DO2 (Output Only)"));
    EXPECT_THAT(splitSet(TKV350ASet),
                ElementsAre("PIO 0 (JTAG)", "PIO 1 (JTAG)", "PIO 2 (JTAG)", "PIO 3 (JTAG)",
                            "PIO 4 (Buzzer)", "PIO 5 (LED Green)", "PIO 6 (LED Red)",
                            "PIO 7 (LED Orange)", "PIO 8 (TXEN)", "PIO 9 (IRQ)",
                            "DO1 (Output Only)", "DO2 (Output Only)"));
    EXPECT_EQ(DefaultSet, ZD6Set);
}

TEST(ModelCatalogue, SplitKeepsEmptyEntries) {
    // Dropping the blank entry would move "b" from position 2 to position 1.
    EXPECT_THAT(splitSet("a,,b"), ElementsAre("a", "", "b"));
    // Text without a comma is one entry, even when it is empty.
    EXPECT_THAT(splitSet(""), ElementsAre(""));
}

}  // namespace
