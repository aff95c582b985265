/*
 * Reads back the value a check box shows, closes modal boxes that would otherwise hang a test, and
 * builds the real form on the Qt toolkit with a fake control behind it. QtPanel shows the form on
 * construction; tests then find widgets by object name, and call plugModule() first when they need
 * a module on an open port.
 */
#include "tests/gui/qt_test_support.h"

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

int shownValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Unchecked: return 0;
        case Qt::Checked: return 1;
        case Qt::PartiallyChecked: return 2;
    }
    return -1;
}

ModalBoxGuard::ModalBoxGuard() : m_timer(std::make_unique<QTimer>()) {
    m_timer->setInterval(3000);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++m_closed;
            box->close();
        }
    });
    // The timer repeats, so a further box left open is closed and counted too.
    m_timer->start();
}

ModalBoxGuard::~ModalBoxGuard() = default;

QtPanel::QtPanel() {
    auto owned = std::make_unique<fake::FakeZD6Ax>();
    // Ownership moves to the form below; this pointer is valid only while the form lives.
    control = owned.get();
    form = std::make_unique<frmMain>(toolkit, std::move(owned));
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
}

QtPanel::~QtPanel() = default;

QWidget* QtPanel::window() const { return platform::qt::widgetOf(form->form()); }

QWidget* QtPanel::widget(const QString& name) const {
    auto* found = window()->findChild<QWidget*>(name);
    if (!found) throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

fake::FakeModule& QtPanel::plugModule() {
    control->portNames = {{0, "COM1"}};
    fake::FakeModule module;
    module.port = 1;
    module.speed = "19200";
    module.autoMode = false;
    control->modules = {module};
    control->setPortNumber(1);
    control->setBaudRate("19200");
    control->setPortOpen(true);
    control->clearCalls();
    return control->modules.front();
}

}  // namespace qt_test
