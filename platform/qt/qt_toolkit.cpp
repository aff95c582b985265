/*
 * Builds the Qt windows, controls and timers behind the seam and runs its message boxes. One dpi,
 * fixed at construction, goes to each window and control, so all of them scale alike. A control's
 * widget is created inside its parent's, which widgetOf looks up; a parent from another toolkit
 * makes that throw std::invalid_argument.
 */
#include "platform/qt/qt_toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include "platform/qt/qt_check_box.h"
#include "platform/qt/qt_command_button.h"
#include "platform/qt/qt_frame.h"
#include "platform/qt/layout_font.h"
#include "platform/qt/qt_label.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_timer.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/quit_request.h"

namespace platform::qt {

namespace {
// With no screen the fallback is 96 dpi, where one pixel is 15 twips (1440 / 96).
double primaryScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}
}  // namespace

QtToolkit::QtToolkit() : QtToolkit(primaryScreenDpi()) {}

QtToolkit::QtToolkit(double dpi) : m_dpi(dpi) { useLayoutFontSubstitutes(); }

std::unique_ptr<Window> QtToolkit::createWindow(const WindowSpec& setup) {
    return std::make_unique<QtWindow>(setup, m_dpi);
}

std::unique_ptr<Frame> QtToolkit::createFrame(Container& parent, const ControlSpec& setup) {
    return std::make_unique<QtFrame>(widgetOf(parent), setup, m_dpi);
}

std::unique_ptr<CheckBox> QtToolkit::createCheckBox(Container& parent, const ControlSpec& setup,
                                                    CheckBox::Style style) {
    return std::make_unique<QtCheckBox>(widgetOf(parent), setup, style, m_dpi);
}

std::unique_ptr<Label> QtToolkit::createLabel(Container& parent, const ControlSpec& setup,
                                              const LabelStyle& style) {
    return std::make_unique<QtLabel>(widgetOf(parent), setup, style, m_dpi);
}

std::unique_ptr<CommandButton> QtToolkit::createCommandButton(Container& parent,
                                                              const ControlSpec& setup) {
    return std::make_unique<QtCommandButton>(widgetOf(parent), setup, m_dpi);
}

std::unique_ptr<Timer> QtToolkit::createTimer(const std::string& name, int intervalMs) {
    return std::make_unique<QtTimer>(name, intervalMs);
}

void QtToolkit::messageBox(const std::string& text, MessageIcon icon, const std::string& title) {
    QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    toQString(title), toQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // By default Qt guesses the format, and text that looks like HTML would be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Declared after the box, so it is destroyed first and its reference to the box never dangles.
    const QuitRequest::ModalBox waiting(box);  // a request to end the program answers the box
    box.exec();
}

void QtToolkit::sleep(int milliseconds) {
    // The check keeps a negative value from becoming a huge unsigned wait. The calling thread
    // handles no events while it sleeps.
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

}  // namespace platform::qt
