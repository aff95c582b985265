/*
 * Maps the identity word of a module to its model word and pin texts by walking one constant table
 * from the top. A row whose set pointer is null takes DefaultSet, so FWR0317 and FWR-K0874 share
 * one set while FWR-K0925 brings its own. The views handed out point at string literals and stay
 * valid for the whole run.
 */
#include "discovery/model_catalogue.h"

#include <array>

#include "discovery/split.h"

namespace model_catalogue {

// The literals are joined as they stand, so each line but the last must end in a comma; without it
// two entries merge and the later texts move up one pin.
const std::string_view ZD6Set =
    "P1.0,P1.1,P1.2 (FOR WQ ORG LED),P1.3 (FOR WQ GREEN LED),P1.4 (FOR WQ RED LED),"
    "P1.5 (FOR WQ BUZZER),P1.6 (FOR WQ RTSD),P1.7 (FOR WQ CTSD),P4.0,P4.1,P4.2,"
    "P4.3 (ISP Enable note)";
const std::string_view TKV350Set =
    "PIO 0,PIO 1,PIO 2,PIO 3,PIO 4 (Buzzer),PIO 5 (LED Green),PIO 6 (LED Red),"
    "PIO 7 (LED Orange),PIO 8 (TXEN),PIO 9,DO1 (Output Only),DO2 (Output Only)";
const std::string_view TKV350ASet =
    "PIO 0 (JTAG),PIO 1 (JTAG),PIO 2 (JTAG),PIO 3 (JTAG),PIO 4 (Buzzer),PIO 5 (LED Green),"
    "PIO 6 (LED Red),PIO 7 (LED Orange),PIO 8 (TXEN),PIO 9 (IRQ),DO1 (Output Only),"
    "DO2 (Output Only)";

namespace {

struct Row {
    std::string_view identityWord;
    std::string_view modelWord;
    const std::string_view* ownSet;  // null: the default set
};

// Tried in this order; the identity words are all different.
const std::array<Row, 6> Rows{{
    {"FWR0317", "ZD6", nullptr},
    {"FWR-K0317", "ZD6", nullptr},
    {"IMG-K0852", "ZD6-01 (ODM)", nullptr},
    {"FWR-K0874", "ZD6-02 (ODM)", nullptr},
    {"FWR-K0925", "TKV350", &TKV350Set},
    {"FWR-K0941", "TKV350A", &TKV350ASet},
}};

}  // namespace

std::optional<Model> lookup(std::string_view identityWord) {
    for (const Row& row : Rows) {
        if (row.identityWord == identityWord)
            return Model{row.modelWord, row.ownSet ? *row.ownSet : DefaultSet};
    }
    return std::nullopt;
}

std::vector<std::string_view> identityWords() {
    std::vector<std::string_view> words;
    for (const Row& row : Rows) words.push_back(row.identityWord);
    return words;
}

std::vector<std::string> splitSet(std::string_view set) { return discovery::split(set, ','); }

}  // namespace model_catalogue
