#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/ZD6Ax.h"
#include "platform/toolkit.h"

// The panel's only window: it owns every control, the device control ZD6x1 and
// bBusy, and all behaviour lives in its notification handlers. Controls keep
// the names they carry on screen; rows of one kind are control arrays.
class frmMain {
public:
    static constexpr const char* Title = "Tarvolin";
    static constexpr int ClearIntervalMs = 1000;

    // Builds the window with every control in its start-up state. Nothing runs
    // and nothing reaches the device until the user acts.
    frmMain(platform::Toolkit& toolkit, std::unique_ptr<ZD6Ax> control);
    ~frmMain();
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // Shows the window centred, the focus on the first pin box.
    void show();

    platform::Toolkit& toolkit() { return m_toolkit; }
    platform::Window& form() { return *m_form; }
    ZD6Ax& ZD6x1() { return *m_ZD6x1; }

    // Controls.
    platform::Frame& Frame1() { return *m_Frame1; }
    platform::ControlArray<platform::Label> Label2;
    platform::ControlArray<platform::CheckBox> chkPIO;
    platform::ControlArray<platform::Label> Label1;
    platform::ControlArray<platform::CommandButton> cmdPIO;
    platform::Label& labOnIRQ() { return *m_labOnIRQ; }
    platform::CheckBox& chkAutoMode() { return *m_chkAutoMode; }
    platform::CommandButton& cmdAutoScan() { return *m_cmdAutoScan; }
    platform::Timer& TimerClear() { return *m_TimerClear; }

    // True exactly while a Read pass runs: pin box clicks raised by the pass
    // must not write the pins back.
    bool bBusy = false;

    // Notification handlers.
    void cmdPIO_Click(int16_t Index);
    void chkPIO_Click(int16_t Index);
    void Label1_Click(int16_t Index);
    void ZD6x1_OnIRQ();
    void TimerClear_Timer();
    void chkAutoMode_Click();
    void cmdAutoScan_Click();
    void Form_Unload(int16_t& Cancel);

    // Pin commands on ZD6x1.
    bool Quorv_DI(uint8_t Index, uint8_t& bValue);
    bool Quorv_DO(uint8_t Index, const uint8_t& bValue);
    // The port byte's two commands belong to the window's interface, beside
    // the pin commands, although nothing in the panel calls them.
    bool Quorv_SetPort(const uint8_t& bValue);
    bool Quorv_GetPort(uint8_t& bValue);
    bool zdAutoMode(bool& bEnable);

private:
    void setRowColour(int16_t row, platform::ColourWord colour);

    platform::Toolkit& m_toolkit;
    std::unique_ptr<platform::Window> m_form;
    std::unique_ptr<platform::Frame> m_Frame1;
    std::unique_ptr<platform::Label> m_labOnIRQ;
    std::unique_ptr<platform::CheckBox> m_chkAutoMode;
    std::unique_ptr<platform::CommandButton> m_cmdAutoScan;
    std::unique_ptr<platform::Timer> m_TimerClear;
    std::unique_ptr<ZD6Ax> m_ZD6x1;
};
