#include "window/frmMain.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "device/pin_commands.h"
#include "discovery/auto_scan.h"
#include "discovery/model_catalogue.h"
#include "window/layout.h"

using platform::CheckBox;
using platform::ColourWord;
using platform::ControlSpec;
using platform::LabelStyle;
namespace colour = platform::colour;

namespace {

LabelStyle headingStyle() {
    LabelStyle style;
    style.align = LabelStyle::Align::Center;
    style.foreColor = colour::Blue;
    style.backColor = colour::Grey;
    style.font = platform::FontSpec{"MS Sans Serif", 8.25, 700, false, false, false};
    return style;
}

LabelStyle indicatorStyle() {
    LabelStyle style;
    style.align = LabelStyle::Align::Center;
    style.border = LabelStyle::Border::Single;
    style.foreColor = colour::White;
    return style;
}

// What the feedback colours and the pin values say, in words, for assistive
// technology: the colours and the tick marks stay as they are, and a screen
// reader hears these. Button face says nothing: the report is cleared.
const platform::ColourMeanings RowResult{{colour::Green, "done"}, {colour::Red, "failed"}};
const platform::ColourMeanings Interrupt{{colour::Red, "interrupt"}};
const std::array<std::string, 3> PinValueWords{"low", "high", "released"};

}  // namespace

frmMain::frmMain(platform::Toolkit& toolkit, std::unique_ptr<ZD6Ax> control)
    : m_toolkit(toolkit), m_ZD6x1(std::move(control)) {
    namespace tab = layout::tab;
    m_form = toolkit.createWindow(
        platform::WindowSpec{"frmMain", Title, layout::ClientWidth, layout::ClientHeight});
    platform::Window& form = *m_form;

    m_Frame1 = toolkit.createFrame(
        form, ControlSpec{"Frame1", -1, "PIO && Interrupt", layout::Frame1, tab::Frame1});
    platform::Frame& frame = *m_Frame1;

    Label2.add(toolkit.createLabel(
        frame, ControlSpec{"Label2", 0, "PIO", layout::Label2Pin, tab::Label2(0)}, headingStyle()));
    Label2.add(toolkit.createLabel(
        frame,
        ControlSpec{"Label2", 1, "PIO Description", layout::Label2Description, tab::Label2(1)},
        headingStyle()));

    for (int row = 0; row < layout::PinRows; ++row) {
        const auto index = static_cast<int16_t>(row);
        chkPIO.add(toolkit.createCheckBox(
            frame,
            ControlSpec{"chkPIO", index, layout::pinCaption(row), layout::pinBox(row),
                        tab::chkPIO(row)},
            CheckBox::Style::Standard));
        Label1.add(toolkit.createLabel(frame,
                                       ControlSpec{"Label1", index, layout::pinCaption(row),
                                                   layout::pinLabel(row), tab::Label1(row)},
                                       LabelStyle{}));
    }

    cmdPIO.add(toolkit.createCommandButton(
        frame, ControlSpec{"cmdPIO", 0, "Read", layout::cmdPIORead, tab::cmdPIO0}));
    m_labOnIRQ = toolkit.createLabel(
        frame, ControlSpec{"labOnIRQ", -1, "OnIRQ Event", layout::labOnIRQ, tab::labOnIRQ},
        indicatorStyle());

    m_chkAutoMode = toolkit.createCheckBox(
        form,
        ControlSpec{"chkAutoMode", -1, "Disable Auto Mode", layout::chkAutoMode, tab::chkAutoMode},
        CheckBox::Style::Graphical);
    m_cmdAutoScan = toolkit.createCommandButton(
        form, ControlSpec{"cmdAutoScan", -1, "Auto Scan", layout::cmdAutoScan, tab::cmdAutoScan});
    m_TimerClear = toolkit.createTimer("TimerClear", ClearIntervalMs);

    // Each row's label names its box for assistive technology, which also
    // hears the meaning of each colour and pin value.
    for (int16_t i = 0; i < chkPIO.Count(); ++i) {
        Label1(i).setLabelFor(chkPIO(i));
        chkPIO(i).setValueWords(PinValueWords);
        chkPIO(i).setColourMeanings(RowResult);
        Label1(i).setColourMeanings(RowResult);
    }
    m_labOnIRQ->setColourMeanings(Interrupt);

    // Wiring: every notification not connected here is left unhandled.
    form.onUnload([this](int16_t& cancel) { Form_Unload(cancel); });
    m_cmdAutoScan->onClick([this] { cmdAutoScan_Click(); });
    m_chkAutoMode->onClick([this] { chkAutoMode_Click(); });
    for (int16_t i = 0; i < chkPIO.Count(); ++i) {
        chkPIO(i).onClick([this, i] { chkPIO_Click(i); });
        Label1(i).onClick([this, i] { Label1_Click(i); });
    }
    cmdPIO(0).onClick([this] { cmdPIO_Click(0); });
    m_TimerClear->onTimer([this] { TimerClear_Timer(); });
    m_ZD6x1->setOnIRQ([this] { ZD6x1_OnIRQ(); });

    // Tab order: the first pin box, Read, the other pin boxes, the toggle and
    // the scan button; frames and labels never take the focus.
    std::vector<platform::Control*> order{&chkPIO(0), &cmdPIO(0)};
    for (int16_t i = 1; i < chkPIO.Count(); ++i) order.push_back(&chkPIO(i));
    order.push_back(m_chkAutoMode.get());
    order.push_back(m_cmdAutoScan.get());
    form.setFocusOrder(order, &chkPIO(0));
}

frmMain::~frmMain() {
    // The control may still hold a queued interrupt; it must not reach a
    // window that is gone.
    if (m_ZD6x1) m_ZD6x1->setOnIRQ(nullptr);
}

void frmMain::show() { m_form->show(); }

void frmMain::setRowColour(int16_t row, ColourWord colour) {
    chkPIO(row).setBackColor(colour);
    Label1(row).setBackColor(colour);
}

// Read pass: one pin read per row, in row order; each row shows its own result.
void frmMain::cmdPIO_Click(int16_t Index) {
    cmdPIO(Index).setEnabled(false);
    bBusy = true;
    TimerClear().setEnabled(false);
    uint8_t b = 0;
    for (int16_t i = 0; i < chkPIO.Count(); ++i) {
        // A box holds 0, 1 or 2 only; any other value read is no usable pin
        // value, so the row reports a failure and the box keeps its value.
        if (Quorv_DI(static_cast<uint8_t>(i), b) && b <= CheckBox::Grayed) {
            chkPIO(i).setValue(b);  // the nested Click meets bBusy and writes nothing
            setRowColour(i, colour::Green);
        } else {
            setRowColour(i, colour::Red);
        }
    }
    bBusy = false;
    TimerClear().setEnabled(true);
    cmdPIO(Index).setEnabled(true);
}

// Pin write: sends the box's value to its pin; the row shows the outcome.
void frmMain::chkPIO_Click(int16_t Index) {
    if (bBusy) return;
    const auto value = static_cast<uint8_t>(chkPIO(Index).value());
    TimerClear().setEnabled(false);
    setRowColour(Index, colour::ButtonFace);
    bool done = false;
    if (ZD6x1().PortOpen()) done = Quorv_DO(static_cast<uint8_t>(Index), value);
    setRowColour(Index, done ? colour::Green : colour::Red);
    TimerClear().setEnabled(true);
}

// Clicking a description flips its box; the box's own Click writes the pin.
void frmMain::Label1_Click(int16_t Index) {
    CheckBox& box = chkPIO(Index);
    box.setValue(static_cast<int16_t>(~box.value() & 1));
}

void frmMain::ZD6x1_OnIRQ() {
    labOnIRQ().setBackColor(colour::Red);
    TimerClear().setEnabled(true);
}

void frmMain::TimerClear_Timer() {
    TimerClear().setEnabled(false);
    for (int16_t i = 0; i < chkPIO.Count(); ++i) setRowColour(i, colour::ButtonFace);
    labOnIRQ().setBackColor(colour::ButtonFace);
}

// Checked means the panel has switched the module's auto mode off.
void frmMain::chkAutoMode_Click() {
    bool enable = chkAutoMode().value() == CheckBox::Unchecked;
    zdAutoMode(enable);
}

// Auto Scan: the scan finds the module; the window names it, hands it over
// from its own program (the toggle), relabels the rows and reads every pin.
void frmMain::cmdAutoScan_Click() {
    cmdAutoScan().setEnabled(false);
    // The scan lets go of the module the panel holds. Released first, as
    // closing the window releases it, that module has its own program back
    // before its port closes; and the toggle, up again, switches off the
    // auto mode of whichever module the scan finds when it is pressed below.
    chkAutoMode().setValue(CheckBox::Unchecked);
    bool scanFailed = false;
    const std::optional<discovery::Finding> found = discovery::autoScan(
        ZD6x1(), [this](int ms) { toolkit().sleep(ms); }, {},
        [&](int16_t, const discovery::PortProbe& probe) { scanFailed = scanFailed || !probe.error.empty(); });
    if (scanFailed) {
        // A scan that went wrong ends as one that found nothing usable, the
        // port closed by the scan, the button ready for the next try.
        cmdAutoScan().setEnabled(true);
        return;
    }
    if (!found) {
        toolkit().messageBox(discovery::NotFoundText, platform::MessageIcon::Exclamation, Title);
        cmdAutoScan().setEnabled(true);
        return;
    }

    form().setCaption(std::string(Title) + " - " + found->modelWord + " On COM" +
                      std::to_string(found->port));
    chkAutoMode().setValue(CheckBox::Checked);
    const std::vector<std::string> entries = model_catalogue::splitSet(found->pinDescriptions);
    // Twelve rows; a longer set has nowhere to put the rest.
    for (size_t k = 0; k < entries.size() && k < static_cast<size_t>(Label1.Count()); ++k)
        Label1(static_cast<int16_t>(k)).setCaption(entries[k]);
    cmdPIO_Click(0);
    cmdAutoScan().setEnabled(true);
}

// Unchecking the toggle hands the module back to its own program before the
// window goes; the close is never cancelled.
void frmMain::Form_Unload(int16_t& /*Cancel*/) { chkAutoMode().setValue(CheckBox::Unchecked); }

bool frmMain::Quorv_DI(uint8_t Index, uint8_t& bValue) {
    return pin_commands::Quorv_DI(ZD6x1(), Index, bValue);
}
bool frmMain::Quorv_DO(uint8_t Index, const uint8_t& bValue) {
    return pin_commands::Quorv_DO(ZD6x1(), Index, bValue);
}
bool frmMain::Quorv_SetPort(const uint8_t& bValue) {
    return pin_commands::Quorv_SetPort(ZD6x1(), bValue);
}
bool frmMain::Quorv_GetPort(uint8_t& bValue) { return pin_commands::Quorv_GetPort(ZD6x1(), bValue); }
bool frmMain::zdAutoMode(bool& bEnable) { return pin_commands::zdAutoMode(ZD6x1(), bEnable); }
