/*
 * Raises accessibility events by hand for changes that Qt itself leaves unannounced.
 */
#include "platform/qt/qt_accessible.h"

#include <QAccessible>
#include <QWidget>

namespace platform::qt {

void tellAccessibleDescription(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);  // raises the change event itself
        return;
    }
    // Only equal words get here: a second "done" after "done". The return above keeps changed
    // words from being told twice.
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void tellWindowNameChanged(QWidget* window) {
    QAccessibleEvent event(window, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace platform::qt
