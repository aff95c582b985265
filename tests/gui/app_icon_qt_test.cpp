// The icon compiled into the panel is the checked-in drawings, pixel for
// pixel: the 32 x 32 one from resources/tarvolin.xpm, which
// scripts/icon-xpm.sh makes from resources/tarvolin.png (a PNG changed
// without it fails here), and the desktop's renderings of the same drawing in
// the other sizes.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "platform/qt/app_icon.h"

namespace {

// Compared premultiplied, as a pixmap holds them: straight alpha would round
// differently on the way back. Fully transparent pixels carry no colour worth
// comparing.
void expectSamePixels(const QImage& shown, const QImage& drawn) {
    ASSERT_EQ(shown.size(), drawn.size());
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
            if (qAlpha(a) == 0 && qAlpha(b) == 0) continue;
            ASSERT_EQ(a, b) << "at " << x << "," << y;
        }
    }
}

QImage premultiplied(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(AppIcon, IsTheCheckedInDrawingInEverySize) {
    const QIcon icon = platform::qt::applicationIcon();
    const QList<QSize> sizes{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    QList<QSize> available = icon.availableSizes();
    std::sort(available.begin(), available.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    ASSERT_EQ(available, sizes);
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        const QString file =
            size.width() == 32
                ? QStringLiteral(TARVOLIN_SOURCE_DIR "/resources/tarvolin.png")
                : QStringLiteral(TARVOLIN_SOURCE_DIR "/resources/icons/hicolor/%1x%1/apps/"
                                 "org.tarvolin.Tarvolin.png")
                      .arg(size.width());
        const QImage drawn = premultiplied(QImage(file));
        ASSERT_FALSE(drawn.isNull()) << file.toStdString();
        expectSamePixels(premultiplied(icon.pixmap(size).toImage()), drawn);
    }
}

}  // namespace
