#include <QApplication>
#include <cstdio>
#include <memory>

#include "control/serial_control.h"
#include "platform/qt/app_icon.h"
#include "platform/process/display.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/quit_request.h"
#include "window/frmMain.h"

int main(int argc, char* argv[]) {
    // Qt would abort with a page about its platform plugins.
    if (!platform::process::displayAvailable(argc, argv)) {
        std::fputs("tarvolin: no display; set DISPLAY or run under a desktop session\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // Name, version and desktop entry, so that a desktop shows the panel with
    // its own name and icon; Qt's own command-line options stay Qt's.
    QApplication::setApplicationName(QStringLiteral("Tarvolin"));
    QApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TARVOLIN_APP_ID));
    app.setWindowIcon(platform::qt::applicationIcon());

    // SIGTERM, SIGINT and SIGHUP end the program like its close button, in
    // every state; made first so that it outlives the window and signals stay
    // caught until the port has been closed.
    platform::qt::QuitRequest quitRequest;
    platform::qt::QtToolkit toolkit;
    // The one place that chooses the real toolkit and the real device control.
    frmMain window(toolkit, std::make_unique<SerialControl>());
    quitRequest.setWindow(window.form());

    window.show();
    return app.exec();
}
