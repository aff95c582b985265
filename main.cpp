#include <QApplication>
#include <memory>

#include "control/serial_control.h"
#include "platform/qt/app_icon.h"
#include "platform/qt/close_on_signal.h"
#include "platform/qt/qt_toolkit.h"
#include "window/frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Name, version and desktop entry, so that a desktop shows the panel with
    // its own name and icon; Qt's own command-line options stay Qt's.
    QApplication::setApplicationName(QStringLiteral("Tarvolin"));
    QApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TARVOLIN_APP_ID));
    app.setWindowIcon(platform::qt::applicationIcon());

    platform::qt::QtToolkit toolkit;
    // The one place that chooses the real toolkit and the real device control.
    frmMain window(toolkit, std::make_unique<SerialControl>());
    platform::qt::CloseOnSignal closeOnSignal(window.form());

    window.show();
    return app.exec();
}
