/*
 * Runs the real window inside the test process, clicks its widgets by object name and answers its
 * modal boxes. createPanel has to come before any click or lookup, because these go through
 * m_form. A modal box can hold up the click that opened it, so ModalBoxAnswerer works from a timer
 * that the box's own event loop keeps firing. countLines and saw look at the other end, at what an
 * emulator printed in response.
 */
#include "tests/support/panel_rig.h"
#include "tests/support/qt_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "platform/qt/qt_widget_holder.h"

namespace e2e {

namespace {

QString indexed(const char* name, int index) {
    return QString::fromLatin1(name) + "(" + QString::number(index) + ")";
}

}  // namespace

PanelRig::~PanelRig() {
    // The window goes first: its unload still talks to the modules.
    m_form.reset();
}

void PanelRig::createPanel(std::unique_ptr<Clock> clock) {
    // Only our own links, never the machine's serial ports; the control reads
    // this when it takes its port table.
    m_form.reset();
    // It pointed into the window just destroyed; if a step below throws, no stale pointer is left.
    m_control = nullptr;
    qputenv("ZD6AX_PORTS", QByteArray::fromStdString(portList()));
    auto control = std::make_unique<SerialControl>(std::move(clock));
    // The pointer is taken before ownership moves into the window.
    m_control = control.get();
    m_form = std::make_unique<frmMain>(m_toolkit, std::move(control));
    m_form->show();
    if (!QTest::qWaitForWindowExposed(window())) throw std::runtime_error("window not shown");
}

QWidget* PanelRig::window() const { return platform::qt::widgetOf(m_form->form()); }

QWidget* PanelRig::widget(const QString& name) const {
    auto* found = window()->findChild<QWidget*>(name);
    if (!found) throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

QString PanelRig::caption() const { return window()->windowTitle(); }

void PanelRig::clickAutoScan() { qt_test::mouseClick(widget("cmdAutoScan")); }
void PanelRig::clickRead() { qt_test::mouseClick(widget("cmdPIO(0)")); }
void PanelRig::clickPinBox(int row) { qt_test::mouseClick(widget(indexed("chkPIO", row))); }
void PanelRig::clickDescription(int row) { qt_test::mouseClick(widget(indexed("Label1", row))); }
void PanelRig::clickAutoModeToggle() { qt_test::mouseClick(widget("chkAutoMode")); }

// A widget that doesn't fill its own background counts as normal, whatever colour its palette
// holds.
std::optional<QColor> painted(const QWidget* widget) {
    if (!widget->autoFillBackground()) return std::nullopt;
    return widget->palette().color(widget->backgroundRole());
}

ModalBoxAnswerer::ModalBoxAnswerer(PanelRig& rig, int pollMs)
    : m_rig(rig), m_timer(std::make_unique<QTimer>()) {
    m_timer->setInterval(pollMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { poll(); });
    m_timer->start();
}

// Defined here because the header only forward-declares QTimer, and unique_ptr needs the full type
// to delete it.
ModalBoxAnswerer::~ModalBoxAnswerer() = default;

void ModalBoxAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    Seen seen;
    seen.at = std::chrono::steady_clock::now();
    seen.title = modal->windowTitle();
    // Read before the box is answered, as the program runs on once it closes.
    seen.scanButtonEnabled = m_rig.widget("cmdAutoScan")->isEnabled();
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box) {
        seen.text = box->text();
        seen.warningIcon = box->icon() == QMessageBox::Warning;
    }
    // Stored before the click, so the entry is there by the time the program continues.
    m_seen.push_back(seen);
    // A modal window that is no message box, or a box without an OK button, is closed instead so
    // that the test can go on.
    if (QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr)
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        modal->close();
}

// An empty `part` is found in every line, so the prefix alone decides.
size_t countLines(const EmulatorProcess& emulator, std::string_view prefix, std::string_view part) {
    size_t n = 0;
    for (const std::string& line : emulator.lines())
        if (line.starts_with(prefix) && line.find(part) != std::string::npos) ++n;
    return n;
}

// The lines read so far are searched first, so an earlier line counts at once. After that, new
// output is read in slices of 20 ms between searches.
bool saw(EmulatorProcess& emulator, std::string_view prefix, std::string_view part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hasLine(emulator, prefix, part)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        emulator.waitForLine("\n", std::chrono::milliseconds(20));  // reads on: no line holds a line feed
    }
    return true;
}

}  // namespace e2e
