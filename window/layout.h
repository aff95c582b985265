#pragma once

#include <array>
#include <string>

#include "device/pins.h"
#include "platform/twips.h"

// The window's layout in twips: positions are those of a control's top-left
// corner inside its container (the client area, or Frame1 for the pin panel).
namespace layout {

using platform::TwipsRect;

constexpr int ClientWidth = 4605;
constexpr int ClientHeight = 4680;

constexpr TwipsRect Frame1{30, 45, 4545, 4155};
constexpr TwipsRect chkAutoMode{1245, 4245, 1650, 375};
constexpr TwipsRect cmdAutoScan{2910, 4245, 1650, 375};

// Inside Frame1.
constexpr TwipsRect Label2Pin{240, 210, 855, 195};
constexpr TwipsRect Label2Description{1245, 210, 3105, 195};
constexpr TwipsRect cmdPIORead{2715, 3690, 1650, 390};
constexpr TwipsRect labOnIRQ{240, 3765, 2370, 240};

constexpr int PinRows = pins::Count;
// Rows are 270 twips apart, except rows 1 and 2, which are 285 apart.
constexpr std::array<int, PinRows> BoxTop{405,  675,  960,  1230, 1500, 1770,
                                          2040, 2310, 2580, 2850, 3120, 3390};
// A description label sits 30 twips below its box, so both texts line up.
constexpr int LabelBelowBox = 30;

constexpr TwipsRect pinBox(int row) { return {240, BoxTop[static_cast<size_t>(row)], 855, 255}; }
constexpr TwipsRect pinLabel(int row) {
    return {1245, BoxTop[static_cast<size_t>(row)] + LabelBelowBox, 3105, 195};
}

inline std::string pinCaption(int row) { return "PIO " + std::to_string(row); }

// Tab indices; frames and labels hold one but never take the focus.
namespace tab {
constexpr int Frame1 = 0;
constexpr int chkPIO0 = 1;
constexpr int cmdPIO0 = 2;
constexpr int chkPIO(int row) { return row == 0 ? chkPIO0 : 2 + row; }  // rows 1..11: 3..13
constexpr int chkAutoMode = 14;
constexpr int labOnIRQ = 15;
constexpr int cmdAutoScan = 16;
constexpr int Label1(int row) { return 17 + row; }
constexpr int Label2(int element) { return 29 + element; }
}  // namespace tab

}  // namespace layout
