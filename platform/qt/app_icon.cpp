#include "platform/qt/app_icon.h"

#include <QImage>
#include <QPixmap>
#include <vector>

#include "resources/tarvolin.xpm"

namespace platform::qt {

namespace {

// The hicolor PNGs compiled in as resources (platform/qt/CMakeLists.txt).
std::vector<QImage> desktopSizes() {
    std::vector<QImage> images;
    for (int size : {16, 24, 48, 64, 128}) {
        const QString path = QStringLiteral(":/icons/%1x%1/apps/org.tarvolin.Tarvolin.png").arg(size);
        QImage image(path, "PNG");
        if (!image.isNull()) images.push_back(std::move(image));
    }
    return images;
}

}  // namespace

QIcon applicationIcon() {
    // QImage reads XPM itself. Each image is made once; the icon, which holds
    // pixmaps, is made anew for each caller.
    static const QImage drawn(tarvolin_xpm);
    static const std::vector<QImage> others = desktopSizes();
    QIcon icon(QPixmap::fromImage(drawn));
    for (const QImage& image : others) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

}  // namespace platform::qt
