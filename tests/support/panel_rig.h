#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/serial_control.h"
#include "tests/support/module_bench.h"
#include "platform/qt/qt_toolkit.h"
#include "window/frmMain.h"

class QMessageBox;
class QTimer;

namespace e2e {

// The whole program as it runs for the user, on the bench of ModuleBench:
// the real window on the Qt toolkit with the real serial control, in this
// process, and ZD6AX_PORTS naming only the bench's links, so nothing else on
// the machine is ever opened.
class PanelRig : public ModuleBench {
public:
    PanelRig() = default;
    ~PanelRig();
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    // Lists the modules added so far in ZD6AX_PORTS, then builds and shows
    // the window with a fresh control. Call after the modules are in place;
    // a second call replaces the window as a restart of the program would
    // (without its unload). The control reads time from `clock`, the
    // monotonic clock when none is given.
    void createPanel(std::unique_ptr<Clock> clock = nullptr);

    frmMain& form() { return *m_form; }
    SerialControl& control() { return *m_control; }
    QWidget* window() const;
    // A control's widget by object name, e.g. "chkPIO(3)"; throws when missing.
    QWidget* widget(const QString& name) const;
    template <typename T>
    T* widget(const QString& name) const {
        return qobject_cast<T*>(widget(name));
    }
    QString caption() const;

    // The real clicks a user makes.
    void clickAutoScan();
    void clickRead();
    void clickPinBox(int row);
    void clickDescription(int row);
    void clickAutoModeToggle();

private:
    platform::qt::QtToolkit m_toolkit;
    SerialControl* m_control = nullptr;  // owned by m_form
    std::unique_ptr<frmMain> m_form;
};

// How many of the lines `emulator` has printed so far start with `prefix`
// and hold `part`.
size_t countLines(const EmulatorProcess& emulator, std::string_view prefix, std::string_view part = {});
inline bool hasLine(const EmulatorProcess& emulator, std::string_view prefix, std::string_view part = {}) {
    return countLines(emulator, prefix, part) > 0;
}
// Waits until `emulator` has printed a line that starts with `prefix` and
// holds `part`, whenever it printed it, for up to 5 s.
bool saw(EmulatorProcess& emulator, std::string_view prefix, std::string_view part = {});

// What a widget paints behind itself: nothing for the normal background
// (button face), otherwise its fill colour.
std::optional<QColor> painted(const QWidget* widget);
inline const QColor Green(0, 255, 0);
inline const QColor Red(255, 0, 0);

// Answers every modal box that shows up while the program runs: records what
// it said and whether "Auto Scan" was enabled while it was open, then presses
// OK. It keeps a test from hanging on a box it did not expect.
class ModalBoxAnswerer {
public:
    struct Seen {
        QString title;
        QString text;
        bool warningIcon = false;
        bool scanButtonEnabled = false;
        std::chrono::steady_clock::time_point at;  // when it was noticed
    };

    // Looks for a box every `pollMs` milliseconds.
    explicit ModalBoxAnswerer(PanelRig& rig, int pollMs = 20);
    ~ModalBoxAnswerer();
    const std::vector<Seen>& seen() const { return m_seen; }

private:
    void poll();

    PanelRig& m_rig;
    std::unique_ptr<QTimer> m_timer;
    std::vector<Seen> m_seen;
};

}  // namespace e2e
