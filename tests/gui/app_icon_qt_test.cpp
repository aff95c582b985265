// The icon compiled into the panel is the checked-in drawing, pixel for
// pixel: resources/tarvolin.xpm is made from resources/tarvolin.png by
// scripts/icon-xpm.sh, and a PNG changed without it fails here.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/qt/app_icon.h"

TEST(AppIcon, IsTheCheckedInImagePixelForPixel) {
    const QImage drawn = QImage(QStringLiteral(TARVOLIN_SOURCE_DIR "/resources/tarvolin.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), QSize(32, 32));
    const QIcon icon = platform::qt::applicationIcon();
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage shown = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), drawn.size());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
            // Fully transparent pixels carry no colour worth comparing.
            if (qAlpha(a) == 0 && qAlpha(b) == 0) continue;
            ASSERT_EQ(a, b) << "at " << x << "," << y;
        }
    }
}
