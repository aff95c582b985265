/*
 * Puts requests straight into an emulated module and checks the status, the data and the change
 * text that come back. The table cases look at one answer from a fresh module, while the tests
 * after them keep one module through several requests, because pin levels, outside drive and auto
 * mode carry over. A module powers up in auto mode, so a test that writes pins has to switch it
 * off first. The last two tests hold the emulator's identity texts against the model catalogue.
 */
#include "emulator/module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/model_catalogue.h"

using namespace emulator;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// Overwrites `change` on each call, with an empty text too, so a test can reuse one string and
// still see that a request changed nothing.
codec::Reply ask(Module& m, uint8_t cmd, Bytes data, std::string* change = nullptr) {
    Module::Answer a = m.handle({0x5A, cmd, std::move(data)});
    // Every reply names the request it answers.
    EXPECT_EQ(a.reply.seq, 0x5A);
    EXPECT_EQ(a.reply.cmd, cmd);
    if (change) *change = a.change;
    return a.reply;
}

}  // namespace

struct RequestCase {
    const char* name;
    // True keeps the power-up state; false sends AutoMode {0} before the request under test.
    bool autoMode;
    uint8_t cmd;
    Bytes data;
    // In the cases below 0 is success, 1 an unknown command, 2 data the command does not accept,
    // and 3 a write refused in auto mode.
    uint8_t status;
    Bytes reply;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ModuleRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ModuleRequest, Answers) {
    const RequestCase& c = GetParam();
    Module m("FWR-K0941 V2.13");
    if (!c.autoMode) ask(m, protocol::cmd::AutoMode, {0});
    const codec::Reply r = ask(m, c.cmd, c.data);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.data, c.reply);
}

// Bad data outranks auto mode: writing pin 12 gives 2 even in auto mode, while the valid {3, 1}
// gives 3 there. Pins run from 0 to 11 and take 0, 1 or 2, where 2 releases the pin. The case
// names become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, ModuleRequest,
    ::testing::Values(
        RequestCase{"Identity", true, 0x10, {0}, 0, text("FWR-K0941 V2.13")},
        RequestCase{"IdentityWithoutData", true, 0x10, {}, 2, {}},
        RequestCase{"IdentityWithOtherByte", true, 0x10, {1}, 2, {}},
        RequestCase{"PinWriteInAutoMode", true, 0x11, {3, 1}, 3, {}},
        RequestCase{"PinWrite", false, 0x11, {3, 1}, 0, {}},
        RequestCase{"PinWriteRelease", false, 0x11, {11, 2}, 0, {}},
        RequestCase{"PinWritePin12", false, 0x11, {12, 1}, 2, {}},
        RequestCase{"PinWritePin12InAutoMode", true, 0x11, {12, 1}, 2, {}},
        RequestCase{"PinWriteValue3", false, 0x11, {3, 3}, 2, {}},
        RequestCase{"PinWriteOneByte", false, 0x11, {3}, 2, {}},
        RequestCase{"PinWriteThreeBytes", false, 0x11, {3, 1, 0}, 2, {}},
        RequestCase{"PinReadAtPowerUp", true, 0x12, {4}, 0, {2}},
        RequestCase{"PinReadPin12", true, 0x12, {12}, 2, {}},
        RequestCase{"PinReadNoData", true, 0x12, {}, 2, {}},
        RequestCase{"PortRead", true, 0x13, {0}, 0, {0}},
        RequestCase{"PortReadPort1", true, 0x13, {1}, 2, {}},
        RequestCase{"PortWriteInAutoMode", true, 0x14, {0, 0xA5}, 3, {}},
        RequestCase{"PortWrite", false, 0x14, {0, 0xA5}, 0, {}},
        RequestCase{"PortWriteOneByte", false, 0x14, {0}, 2, {}},
        RequestCase{"AutoModeQueryAtPowerUp", true, 0x15, {}, 0, {1}},
        RequestCase{"AutoModeQueryWhenOff", false, 0x15, {}, 0, {0}},
        RequestCase{"AutoModeOn", false, 0x15, {1}, 0, {1}},
        RequestCase{"AutoModeValue2", true, 0x15, {2}, 2, {}},
        RequestCase{"AutoModeTwoBytes", true, 0x15, {1, 1}, 2, {}},
        RequestCase{"UnknownCommand0", true, 0x00, {}, 1, {}},
        RequestCase{"UnknownCommand22", true, 0x16, {0}, 1, {}},
        RequestCase{"UnknownCommand255", false, 0xFF, {}, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Module, PinWritesAndReadsWithOutsideDrive) {
    Module m("X V1");
    std::string change;
    ask(m, protocol::cmd::AutoMode, {0}, &change);
    EXPECT_EQ(change, "AUTOMODE off");
    ask(m, protocol::cmd::PinWrite, {3, 1}, &change);
    EXPECT_EQ(change, "PIN 3 1");
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {3}).data, Bytes{1});

    // Outside drive shows only on a released pin.
    ASSERT_TRUE(m.drive(3, 0));
    ASSERT_TRUE(m.drive(5, 1));
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {3}).data, Bytes{1});
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {5}).data, Bytes{1});
    // The 0 driven onto pin 3 earlier was kept while the written 1 hid it, so the release alone
    // takes the reading from 1 to 0.
    ask(m, protocol::cmd::PinWrite, {3, 2});
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {3}).data, Bytes{0});
    ASSERT_TRUE(m.drive(5, std::nullopt));
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {5}).data, Bytes{2});
    // Pin 12 is past the last pin, and 2 is no level to drive from outside: a drive ends with
    // nullopt.
    EXPECT_FALSE(m.drive(12, 1));
    EXPECT_FALSE(m.drive(0, 2));
}

TEST(Module, PortByteMapsPinsZeroToSeven) {
    Module m("X V1");
    ask(m, protocol::cmd::AutoMode, {0});
    std::string change;
    ask(m, protocol::cmd::PortWrite, {0, 0xA5}, &change);
    EXPECT_EQ(change, "PORT 0xa5");
    // 0xA5 is 1010 0101 with bit 0 for pin 0, so pins 0, 2, 5 and 7 go high and 1, 3, 4 and 6 low.
    // Pin 8 lies outside the byte and stays released.
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {0}).data, Bytes{1});
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {1}).data, Bytes{0});
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {7}).data, Bytes{1});
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {8}).data, Bytes{2});
    // A released pin counts as high in the port byte only while driven high.
    ask(m, protocol::cmd::PinWrite, {0, 2});
    EXPECT_EQ(ask(m, protocol::cmd::PortRead, {0}).data, Bytes{0xA4});
    m.drive(0, 1);
    EXPECT_EQ(ask(m, protocol::cmd::PortRead, {0}).data, Bytes{0xA5});
}

TEST(Module, AutoModeRefusesWritesButNotReads) {
    Module m("X V1");
    ask(m, protocol::cmd::AutoMode, {0});
    ask(m, protocol::cmd::PinWrite, {6, 1});
    std::string change;
    ask(m, protocol::cmd::AutoMode, {1}, &change);
    EXPECT_EQ(change, "AUTOMODE on");
    EXPECT_EQ(ask(m, protocol::cmd::PinWrite, {6, 0}, &change).status, 3);
    // The string held "AUTOMODE on" before this request, so an empty one proves that the refused
    // write reported no change.
    EXPECT_EQ(change, "");
    EXPECT_EQ(ask(m, protocol::cmd::PinRead, {6}).data, Bytes{1});
}

TEST(Module, RefuseAnswersUnknownCommandToEverything) {
    Module m("X V1");
    m.setRefuse(true);
    EXPECT_EQ(ask(m, protocol::cmd::Identity, {0}).status, 1);
    EXPECT_EQ(ask(m, protocol::cmd::AutoMode, {}).status, 1);
    m.setRefuse(false);
    EXPECT_EQ(ask(m, protocol::cmd::Identity, {0}).status, 0);
}

TEST(Identity, EveryNameGivesATextThePanelRecognises) {
    const std::vector<std::pair<std::string, std::string>> names{
        {"FWR0317", "ZD6"},          {"FWR-K0317", "ZD6"},     {"ZD6", "ZD6"},
        {"IMG-K0852", "ZD6-01 (ODM)"}, {"ZD6-01", "ZD6-01 (ODM)"}, {"FWR-K0874", "ZD6-02 (ODM)"},
        {"ZD6-02", "ZD6-02 (ODM)"}, {"FWR-K0925", "TKV350"},  {"TKV350", "TKV350"},
        {"FWR-K0941", "TKV350A"},   {"TKV350A", "TKV350A"},
    };
    for (const auto& [name, modelWord] : names) {
        SCOPED_TRACE(name);
        auto identity = identityFor(name);
        ASSERT_TRUE(identity.has_value());
        EXPECT_LE(identity->size(), MaxIdentity);
        // The lookup takes the word before the first space: "FWR-K0941 V2.13" is looked up as
        // "FWR-K0941".
        const std::string word = identity->substr(0, identity->find(' '));
        auto model = model_catalogue::lookup(word);
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->modelWord, modelWord);
    }
    EXPECT_EQ(identityFor("FWR-K0941"), "FWR-K0941 V2.13");
    // Names must match whole and in case, so a prefix, an extra digit and lower case fail. The
    // model word "ZD6-01 (ODM)" fails too, though "ZD6-01" is a name.
    for (const char* unknown : {"", "fwr-k0941", "TKV", "FWR-K09411", "ZD6-01 (ODM)"})
        EXPECT_FALSE(identityFor(unknown)) << unknown;
}

TEST(Identity, TheEmulatorPlaysEveryModelOfTheCatalogueAndNoOther) {
    std::vector<std::string_view> played;
    for (const Firmware& f : firmware()) played.push_back(f.identityWord);
    // Vectors compare element by element, so the firmware list must keep the catalogue's order as
    // well as its words.
    EXPECT_EQ(played, model_catalogue::identityWords());
}
