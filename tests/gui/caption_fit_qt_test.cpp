// Every caption of the window fits the room its control gives it, in the font
// that control really draws with: the text's advance and ink, plus the
// style's own margins and indicator for buttons and check boxes. The layout's
// sizes stay as they are; the font has to fit them.
//
// The same tests run at scale 1 and at scale 2. Scale 2 is Qt's own
// QT_SCALE_FACTOR=2, set by main() before the application exists when it is
// given --scale=2 (the offscreen platform has no other high-dpi setting).
// Logical sizes are the same at both scales; the text is laid out for twice
// the device pixels, so its logical width can differ by hinting and rounding.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <cstring>
#include <string>

#include "discovery/model_catalogue.h"
#include "tests/support/qt_test_support.h"

namespace {

double g_scale = 1.0;

// What a caption needs and what its control offers, in logical pixels.
struct Fit {
    QSize need;
    QSize room;
};

// The pixels a single line of text covers: its advance, or its ink where a
// glyph reaches past the advance.
QSize textSize(const QFontMetrics& fm, const QString& text) {
    const QRect ink = fm.boundingRect(text);
    return QSize(std::max(fm.horizontalAdvance(text), ink.right() + 1), fm.height());
}

QStyleOptionButton buttonOption(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return option;
}

// A push button draws its caption centred inside its bevel and the style's
// button margin: the caption plus those must fit across, and down it must
// fit the rectangle the style draws it in.
Fit pushButtonFit(QPushButton* button) {
    QStyleOptionButton option = buttonOption(button);
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    const QSize across = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
    const QRect area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {QSize(across.width(), text.height()), QSize(button->width(), area.height())};
}

// A check box draws its caption right of the indicator and the style's label
// spacing, in the rectangle the style gives it. (The style's size hint adds a
// few pixels more for the focus frame, which is drawn around the caption and
// clipped to the box; the caption itself is whole without them.)
Fit checkBoxFit(QCheckBox* box) {
    const QStyleOptionButton option = buttonOption(box);
    const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return {textSize(box->fontMetrics(), box->text()), area.size()};
}

Fit fitOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QFontMetrics fm = label->fontMetrics();
        const int margin = label->margin();
        QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // A framed label with no indent of its own moves its text half an
        // "x" in from the edges it is aligned to, as QLabel draws it.
        int indent = label->indent();
        if (indent < 0 && label->frameWidth() > 0)
            indent = fm.horizontalAdvance(u'x') / 2 - margin;
        if (indent > 0) {
            const Qt::Alignment align = label->alignment();
            if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
            if (align & Qt::AlignRight) room.setRight(room.right() - indent);
            if (align & Qt::AlignTop) room.setTop(room.top() + indent);
            if (align & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
        }
        return {textSize(fm, label->text()), room.size()};
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) return checkBoxFit(box);
    if (auto* button = qobject_cast<QPushButton*>(w)) return pushButtonFit(button);
    if (auto* frame = qobject_cast<QGroupBox*>(w)) {
        // The title needs its text across, and down it must end above the
        // first control inside the frame.
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                          QStyle::SC_GroupBoxLabel, frame);
        const QSize text = frame->fontMetrics().size(Qt::TextShowMnemonic, frame->title());
        int firstChildTop = frame->height();
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            firstChildTop = std::min(firstChildTop, child->y());
        return {QSize(title.left() + text.width(), title.top() + text.height()),
                QSize(frame->width(), firstChildTop)};
    }
    ADD_FAILURE() << "no caption rule for " << w->objectName().toStdString();
    return {};
}

void expectFits(QWidget* w) {
    const Fit fit = fitOf(w);
    const QFontInfo shown(w->font());
    EXPECT_LE(fit.need.width(), fit.room.width())
        << w->objectName().toStdString() << " in " << shown.family().toStdString() << " "
        << shown.pixelSize() << " px: caption wider than its control";
    EXPECT_LE(fit.need.height(), fit.room.height())
        << w->objectName().toStdString() << " in " << shown.family().toStdString() << " "
        << shown.pixelSize() << " px: caption taller than its control";
}

class CaptionFit : public ::testing::Test {
protected:
    qt_test::QtPanel panel;
};

TEST_F(CaptionFit, RunsAtTheScaleAsked) {
    // A scale that did not apply would test scale 1 twice.
    EXPECT_DOUBLE_EQ(panel.window()->devicePixelRatioF(), g_scale);
    EXPECT_EQ(panel.window()->size(), QSize(307, 312));
}

TEST_F(CaptionFit, TheWindowDrawsInTheLayoutFontOrItsStandIn) {
    // Without either, the desktop's sans serif is used and captions clip.
    const QString shown = QFontInfo(panel.window()->font()).family();
    EXPECT_TRUE(shown == "MS Sans Serif" || shown == "Liberation Sans" || shown == "Arimo")
        << shown.toStdString() << ": install fonts-liberation2";
}

TEST_F(CaptionFit, EveryCaptionAtStartFits) {
    QStringList names{"Frame1",   "Label2(0)",   "Label2(1)",  "cmdPIO(0)",
                      "labOnIRQ", "chkAutoMode", "cmdAutoScan"};
    for (int i = 0; i < 12; ++i) {
        names << "chkPIO(" + QString::number(i) + ")";
        names << "Label1(" + QString::number(i) + ")";
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        expectFits(panel.widget(name));
    }
}

TEST_F(CaptionFit, EveryPinDescriptionOfTheCatalogueFits) {
    for (std::string_view set : {model_catalogue::ZD6Set, model_catalogue::TKV350Set,
                                 model_catalogue::TKV350ASet}) {
        const std::vector<std::string> rows = model_catalogue::splitSet(set);
        ASSERT_EQ(rows.size(), 12u);
        for (int16_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(rows[static_cast<size_t>(i)]);
            panel.form->Label1(i).setCaption(rows[static_cast<size_t>(i)]);
            expectFits(panel.widget("Label1(" + QString::number(i) + ")"));
        }
    }
}

TEST_F(CaptionFit, TheRuleCatchesACaptionTooLong) {
    // The measure itself: a caption the layout cannot hold must fail it.
    panel.form->Label1(0).setCaption(std::string(60, 'W'));
    const Fit fit = fitOf(panel.widget("Label1(0)"));
    EXPECT_GT(fit.need.width(), fit.room.width());
}

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0) g_scale = std::atof(argv[i] + 8);
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (g_scale != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(g_scale));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
