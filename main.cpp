#include <QApplication>
#include <memory>

#include "device/ZD6Ax.h"
#include "platform/qt/app_icon.h"
#include "platform/qt/close_on_signal.h"
#include "platform/qt/qt_toolkit.h"
#include "window/frmMain.h"

namespace {

// Stands in for the serial device control until it is built: it lists no
// ports and every request fails, so a scan ends with its warning box.
class NoDeviceControl final : public ZD6Ax {
public:
    void setPortNumber(int16_t port) override { m_port = port; }
    int32_t PortNumber() override { return m_port; }
    void setPortOpen(bool) override {}
    bool PortOpen() override { return false; }
    void setBaudRate(const std::string&) override {}
    int32_t SendCommand(int16_t, uint8_t) override { return 0; }
    int32_t SendCommand(int16_t, const std::vector<uint8_t>&) override { return 0; }
    std::string PortNameAt(int16_t&) override { return {}; }
    int32_t ReplyByte(int32_t) override { return 0; }
    int32_t RequestVersion(int16_t) override { return -1; }
    std::string VersionText() override { return {}; }
    int32_t ReadPort(int32_t, uint8_t&, int16_t) override { return 0; }
    int32_t WritePort(int32_t, uint8_t) override { return 0; }
    int32_t AutoMode() override { return 0; }
    int32_t AutoMode(bool&) override { return 0; }

private:
    int16_t m_port = 1;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setWindowIcon(platform::qt::applicationIcon());

    platform::qt::QtToolkit toolkit;
    // The device control: the one place that chooses it.
    frmMain window(toolkit, std::make_unique<NoDeviceControl>());
    platform::qt::CloseOnSignal closeOnSignal(window.form());

    window.show();
    return app.exec();
}
