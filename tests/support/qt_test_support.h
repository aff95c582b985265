#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "tests/support/qt_input.h"
#include "tests/support/fake_zd6ax.h"
#include "window/frmMain.h"

class QCheckBox;
class QTimer;

namespace qt_test {

// The value a standard check box shows: 0, 1 or 2 (partially checked).
int shownValue(const QCheckBox* box);

// What Qt tells assistive technology while this object lives: every name and
// description change, with the words that the widget's accessible interface
// gave at that moment, taken in place of the platform's accessibility bridge.
// Qt raises these events only while the platform has accessibility on: on a
// display whose session bus has it switched on
// (tests/desktop/with-accessibility-bus.sh), never offscreen.
class AccessibilityEvents {
public:
    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // True when Qt raises the events here; waits a few seconds for the
    // platform to switch accessibility on, once.
    static bool raised();

    std::vector<std::string> descriptions(const QObject* object) const;
    std::vector<std::string> names(const QObject* object) const;

private:
    struct Told {
        const QObject* object;
        QAccessible::Event type;
        std::string text;
    };
    static void record(QAccessibleEvent* event);
    std::vector<std::string> told(const QObject* object, QAccessible::Event type) const;
    std::vector<Told> m_told;
};

// What assistive technology reads from a widget.
std::string accessibleText(QWidget* widget, QAccessible::Text text);

// While a modal box is open, a test has no event loop of its own; a box that
// should not be there is closed after a while so that the test fails instead
// of hanging. The count of boxes it closed tells the test.
class ModalBoxGuard {
public:
    ModalBoxGuard();
    ~ModalBoxGuard();
    int closed() const { return m_closed; }

private:
    std::unique_ptr<QTimer> m_timer;
    int m_closed = 0;
};

// The real window, built by the panel's logic with the Qt toolkit and the
// scripted device control, shown offscreen.
class QtPanel {
public:
    QtPanel();
    ~QtPanel();

    platform::qt::QtToolkit toolkit;
    fake::FakeZD6Ax* control;  // owned by form
    std::unique_ptr<frmMain> form;

    QWidget* window() const;
    // A control's widget by its object name, such as "chkPIO(3)"; throws,
    // failing the test, when it is missing.
    QWidget* widget(const QString& name) const;
    template <typename T>
    T* widget(const QString& name) const {
        return qobject_cast<T*>(widget(name));
    }

    // Opens the control's port on a module that answers, with its auto mode
    // off so that it takes pin writes; forgets the calls this made.
    fake::FakeModule& plugModule();
};

}  // namespace qt_test
