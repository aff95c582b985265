/*
 * Works out the point of a widget that a click has to hit and sends a left click there through
 * QTest.
 */
#include "tests/support/qt_input.h"

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace qt_test {

QPoint clickPoint(QWidget* widget) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        // Copies the widget's rectangle and layout direction, from which the style places the
        // indicator.
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    return widget->rect().center();
}

void mouseClick(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, clickPoint(widget));
}

}  // namespace qt_test
