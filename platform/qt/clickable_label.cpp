#include "platform/qt/clickable_label.h"

#include <QMouseEvent>

namespace platform::qt {

ClickableLabel::ClickableLabel(QWidget* parent, std::function<void()> onClick)
    : QLabel(parent), m_onClick(std::move(onClick)) {}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps the release coming here, not to the frame.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        if (m_onClick) m_onClick();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace platform::qt
