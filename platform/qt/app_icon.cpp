#include "platform/qt/app_icon.h"

#include <QImage>
#include <QPixmap>

#include "resources/tarvolin.xpm"

namespace platform::qt {

QIcon applicationIcon() {
    // QImage reads XPM itself. A file read through QImageReader would first
    // ask every image plugin whether it can read it, loading each of them.
    static const QImage image(tarvolin_xpm);
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace platform::qt
