/*
 * Helpers for testing the panel's window on real Qt widgets. QtPanel builds and shows the window
 * around a scripted control, and plugModule then gives that control an open port.
 * AccessibilityEvents records name and description changes through a handler that applies to the
 * whole process, and ModalBoxGuard closes leftover boxes from a timer.
 */
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "platform/qt/qt_widget_holder.h"

namespace qt_test {

namespace {
// Qt's update handler is a plain function without a context argument, so record finds the living
// recorder through this pointer.
AccessibilityEvents* g_events = nullptr;
}  // namespace

AccessibilityEvents::AccessibilityEvents() {
    g_events = this;
    QAccessible::installUpdateHandler(&AccessibilityEvents::record);
}

AccessibilityEvents::~AccessibilityEvents() {
    // With no handler installed, Qt passes its events to the platform again.
    QAccessible::installUpdateHandler(nullptr);
    g_events = nullptr;
}

void AccessibilityEvents::record(QAccessibleEvent* event) {
    if (!g_events) return;
    const QAccessible::Event type = event->type();
    if (type != QAccessible::DescriptionChanged && type != QAccessible::NameChanged) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    const QAccessible::Text what =
        type == QAccessible::DescriptionChanged ? QAccessible::Description : QAccessible::Name;
    // The text is read now because a later change would replace it. The object pointer is kept
    // only for comparing, so told stays usable after the widget is gone.
    g_events->m_told.push_back(
        Told{event->object(), type, iface ? iface->text(what).toStdString() : "(no interface)"});
}

// The answer is worked out on the first call and kept for the process, so only that call can wait,
// and offscreen not even that one.
bool AccessibilityEvents::raised() {
    // The bridge switches on from the event loop, once it has asked the bus.
    static const bool on = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                           QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    // The run made for the events must not pass by skipping them.
    if (!on && qEnvironmentVariableIsSet("TARVOLIN_EXPECT_ACCESSIBILITY"))
        ADD_FAILURE() << "accessibility is off on " << QGuiApplication::platformName().toStdString();
    return on;
}

std::vector<std::string> AccessibilityEvents::told(const QObject* object,
                                                   QAccessible::Event type) const {
    std::vector<std::string> texts;
    for (const Told& t : m_told)
        if (t.object == object && t.type == type) texts.push_back(t.text);
    return texts;
}

std::vector<std::string> AccessibilityEvents::descriptions(const QObject* object) const {
    return told(object, QAccessible::DescriptionChanged);
}

std::vector<std::string> AccessibilityEvents::names(const QObject* object) const {
    return told(object, QAccessible::NameChanged);
}

std::string accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(text).toStdString() : "(no interface)";
}

int shownValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Unchecked: return 0;
        case Qt::Checked: return 1;
        case Qt::PartiallyChecked: return 2;
    }
    // Reached only for a state outside the three above.
    return -1;
}

ModalBoxGuard::ModalBoxGuard() : m_timer(std::make_unique<QTimer>()) {
    // The timer runs freely instead of starting with a box: one that opens 2 s into an interval is
    // closed after about 1 s. Each tick closes one box, so nested boxes take several.
    m_timer->setInterval(3000);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++m_closed;
            box->close();
        }
    });
    m_timer->start();
}

// Defined here because the header only declares QTimer, and deleting it needs the full type.
ModalBoxGuard::~ModalBoxGuard() = default;

QtPanel::QtPanel() {
    auto owned = std::make_unique<fake::FakeZD6Ax>();
    // Taken before the move empties `owned`; valid as long as the form keeps the control.
    control = owned.get();
    form = std::make_unique<frmMain>(toolkit, std::move(owned));
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
}

QtPanel::~QtPanel() = default;

QWidget* QtPanel::window() const { return platform::qt::widgetOf(form->form()); }

QWidget* QtPanel::widget(const QString& name) const {
    auto* found = window()->findChild<QWidget*>(name);
    // Thrown here because the typed widget<T>() would otherwise hand a null pointer on to the
    // test.
    if (!found) throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

fake::FakeModule& QtPanel::plugModule() {
    control->portNames = {{0, "COM1"}};
    fake::FakeModule module;
    module.port = 1;
    module.speed = "19200";
    module.autoMode = false;
    // Replaces modules from an earlier call. The control holds a copy, so a test changes the
    // module through the returned reference.
    control->modules = {module};
    control->setPortNumber(1);
    control->setBaudRate("19200");
    control->setPortOpen(true);
    control->clearCalls();
    return control->modules.front();
}

}  // namespace qt_test
