// Work put off until a window is on the screen runs once, after its first
// paint, and never for a window that is not shown.
#include <gtest/gtest.h>

#include <QEvent>
#include <QTest>

#include "platform/qt/form_widget.h"

using platform::qt::FormWidget;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(FormWidget, WorkAfterFirstPaintRunsOnceAfterThePaint) {
    FormWidget form(nullptr);
    form.resize(100, 100);
    PaintCounter counter;
    form.installEventFilter(&counter);
    int runs = 0;
    int paintsSeenByWork = -1;
    form.afterFirstPaint([&] {
        ++runs;
        paintsSeenByWork = counter.paints;
    });
    QTest::qWait(20);
    EXPECT_EQ(runs, 0) << "ran before the window was shown";

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }));
    EXPECT_GE(paintsSeenByWork, 1);

    form.repaint();
    form.hide();
    form.show();
    QTest::qWait(20);
    EXPECT_EQ(runs, 1);
}
