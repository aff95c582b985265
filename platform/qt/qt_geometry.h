#pragma once

#include <QRect>
#include <QString>

#include "platform/controls.h"
#include "platform/twips.h"

namespace platform::qt {

// A rectangle in twips as widget geometry, at the screen's logical dpi.
inline QRect toQRect(const TwipsRect& rect, double dpi) {
    const PixelRect px = toPixels(rect, dpi);
    return QRect(px.x, px.y, px.width, px.height);
}

// "chkPIO(3)" for an element of a control array, "cmdAutoScan" otherwise, so
// that a control can be found by the name it has in the program.
inline QString controlObjectName(const ControlSpec& setup) {
    QString name = QString::fromStdString(setup.name);
    if (setup.index >= 0) name += u'(' + QString::number(setup.index) + u')';
    return name;
}

}  // namespace platform::qt
