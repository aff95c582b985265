#include "platform/qt/form_widget.h"

#include <QCloseEvent>

namespace platform::qt {

FormWidget::FormWidget(std::function<bool()> onClose)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_onClose(std::move(onClose)) {}

void FormWidget::closeEvent(QCloseEvent* event) {
    if (!m_onClose || m_onClose())
        event->accept();
    else
        event->ignore();
}

}  // namespace platform::qt
