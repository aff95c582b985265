// The yardstick for the panel's start-up: a bare Qt window of the panel's
// size, built with the same flags. With BARE_WITH_LABEL it also shows one
// text label, which adds what any window with text pays for its font.
#include <QApplication>
#include <QWidget>
#ifdef BARE_WITH_LABEL
#include <QLabel>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(307, 312);
#ifdef BARE_WITH_LABEL
    auto* label = new QLabel(QStringLiteral("PIO Description"), &window);
    label->move(16, 16);
#endif
    window.show();
    return app.exec();
}
