#include "platform/qt/form_widget.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QTimer>
#include <utility>

namespace platform::qt {

namespace {

// Qt gives a plain top-level widget the role of a client area ("filler" to
// a screen reader); the window is a frame, named by its caption, as screen
// readers expect of an application's window.
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object) {
    if (className == QLatin1String(FormWidget::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

FormWidget::FormWidget(std::function<bool()> onClose)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_onClose(std::move(onClose)) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWindow);
        return true;
    }();
    Q_UNUSED(installed);
}

void FormWidget::afterFirstPaint(std::function<void()> work) { m_afterFirstPaint = std::move(work); }

void FormWidget::closeEvent(QCloseEvent* event) {
    if (!m_onClose || m_onClose())
        event->accept();
    else
        event->ignore();
}

void FormWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The children paint after this in the same pass, and the pass ends with
    // the flush to the screen; a zero timer runs only after all of it.
    if (m_afterFirstPaint) QTimer::singleShot(0, this, std::exchange(m_afterFirstPaint, nullptr));
}

}  // namespace platform::qt
