#include "platform/qt/qt_window.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/qt/app_icon.h"
#include "platform/qt/box_warm_up.h"
#include "platform/qt/layout_font.h"
#include "platform/qt/qt_accessible.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {

QtWindow::QtWindow(const WindowSpec& setup, double dpi)
    : Window(setup), m_widget(new FormWidget([this] { return raiseUnload(); })) {
    m_widget->setObjectName(toQString(setup.name));
    m_widget->setWindowTitle(toQString(setup.caption));
    m_widget->setWindowIcon(applicationIcon());
    // The layout's sizes were made for its own 8.25 pt font; the desktop's
    // font is often larger and would clip captions. Set once here, every
    // control inherits it.
    m_widget->setFont(windowFont());
    m_widget->setFixedSize(twipsToPixels(setup.clientWidthTwips, dpi),
                           twipsToPixels(setup.clientHeightTwips, dpi));
    // Once the window is on the screen, and not before, the toolkit gets the
    // warning box ready, so that a first click on a button that ends in one
    // answers as fast as later ones.
    m_widget->afterFirstPaint(prepareWarningBox);
}

QtWindow::~QtWindow() { delete m_widget; }

void QtWindow::setFocusOrder(const std::vector<Control*>& order, Control* initial) {
    std::vector<QWidget*> chain;
    for (Control* control : order) chain.push_back(widgetOf(*control));
    for (QWidget* child : m_widget->findChildren<QWidget*>()) {
        const bool inChain = std::find(chain.begin(), chain.end(), child) != chain.end();
        child->setFocusPolicy(inChain ? Qt::StrongFocus : Qt::NoFocus);
    }
    // Qt's focus chain is circular and skips what takes no focus, so Tab from
    // the last control comes back to the first.
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    m_initialFocus = initial ? widgetOf(*initial) : nullptr;
}

void QtWindow::show() {
    if (!m_placed) {
        m_placed = true;
        // Centre the whole window, frame included, where the platform tells
        // the frame's size before the window is shown (a window manager that
        // adds its frame later leaves it a few pixels off at worst).
        m_widget->winId();  // makes the platform window
        const QMargins frame = m_widget->windowHandle()->frameMargins();
        QRect placed(QPoint(0, 0), m_widget->size().grownBy(frame));
        placed.moveCenter(m_widget->screen()->availableGeometry().center());
        m_widget->move(placed.topLeft());
        if (m_initialFocus) m_initialFocus->setFocus(Qt::OtherFocusReason);
    }
    m_widget->show();
}

void QtWindow::close() { m_widget->close(); }

void QtWindow::showCaption(const std::string& caption) {
    m_widget->setWindowTitle(toQString(caption));
    tellWindowNameChanged(m_widget);
}

}  // namespace platform::qt
