#pragma once

#include <QPoint>

class QWidget;

namespace qt_test {

// Where a user clicks a control: a check box on its box, anything else in its
// middle.
QPoint clickPoint(QWidget* widget);
// A real mouse click (press and release of the left button).
void mouseClick(QWidget* widget);

}  // namespace qt_test
