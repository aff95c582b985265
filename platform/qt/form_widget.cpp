#include "platform/qt/form_widget.h"

#include <QCloseEvent>
#include <QTimer>
#include <utility>

namespace platform::qt {

FormWidget::FormWidget(std::function<bool()> onClose)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_onClose(std::move(onClose)) {}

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
