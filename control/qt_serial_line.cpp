#include "control/qt_serial_line.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>

#include "control/hang_up.h"
#include "control/output_drain.h"

namespace {

OpenFailure openFailure(const QSerialPort& port, const PortClaim& claim) {
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {OpenError::Missing, {}};
    case QSerialPort::PermissionError:
        // The claim has opened and locked the device already, so what is
        // left to refuse is the lock file of a program that holds the
        // device without taking the lock.
        return {OpenError::Busy, PortClaim::holderOf(claim.devicePath())};
    case QSerialPort::OpenError:
        return {OpenError::Other, "already open"};
    default:
        return {OpenError::Other, port.errorString().toStdString()};
    }
}

// The device's path as Qt takes it. Qt turns names into bytes as UTF-8 and
// looks a name without a leading '/' up under /dev; the claimed path is
// absolute, and where its bytes are no UTF-8, Qt reopens the claimed
// descriptor instead.
QString portNameFor(const PortClaim& claim) {
    const QByteArray bytes = QByteArray::fromStdString(claim.devicePath());
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes) return name;
    return QStringLiteral("/proc/self/fd/%1").arg(claim.handle());
}

}  // namespace

QtSerialLine::QtSerialLine() = default;

QtSerialLine::~QtSerialLine() { close(); }

OpenFailure QtSerialLine::open(const std::string& path, int baud) {
    close();
    if (path.empty()) return {OpenError::Missing, {}};
    PortClaim claim;
    if (OpenFailure refused = claim.take(path); !refused.ok()) return refused;
    // A fresh port object each time: nothing of a hung-up predecessor's error
    // state carries over.
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portNameFor(claim));
    port->setBaudRate(baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setReadBufferSize(ReadBufferBytes);
    if (!port->open(QIODevice::ReadWrite)) return openFailure(*port, claim);
    if (!claim.isSameDevice(static_cast<int>(port->handle()))) {
        port->close();
        return {OpenError::Vanished, "the path changed while it was opened"};
    }
    // A byte at the wrong speed is noise; start from a clean input queue.
    port->clear(QSerialPort::Input);

    QObject::connect(port.get(), &QSerialPort::readyRead, port.get(), [this] {
        if (m_notify) m_notify();
    });
    QObject::connect(port.get(), &QSerialPort::errorOccurred, port.get(), [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError && m_notify) m_notify();
    });
    m_port = std::move(port);
    m_claim = std::move(claim);
    return {};
}

bool QtSerialLine::setBaud(int baud) {
    if (!isOpen()) return false;
    if (!m_port->setBaudRate(baud)) return false;
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    return true;
}

void QtSerialLine::close() {
    if (!m_port) return;
    if (m_port->isOpen()) {
        // What was written goes out to the line before the port closes; only
        // what a stalled line could not send in time is dropped, so that the
        // close never waits on it.
        if (!drainOutput(m_port->handle(), DrainTimeoutMs)) m_port->clear(QSerialPort::Output);
        m_port->close();
    }
    m_port->disconnect();
    m_port.reset();
    m_claim.release();
}

bool QtSerialLine::isOpen() const { return m_port && m_port->isOpen(); }

bool QtSerialLine::write(std::span<const uint8_t> bytes) {
    if (!isOpen()) return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (m_port->write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
    QDeadlineTimer deadline(WriteTimeoutMs);
    while (m_port->bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !m_port->waitForBytesWritten(static_cast<int>(left))) {
            // Whatever did not get out must not go out later, out of turn.
            m_port->clear(QSerialPort::Output);
            return false;
        }
    }
    return true;
}

SerialLine::Wait QtSerialLine::waitForData(int64_t timeoutMs) {
    if (!isOpen()) return Wait::Failed;
    if (m_port->bytesAvailable() > 0) return Wait::Ready;
    const int timeout = static_cast<int>(std::clamp<int64_t>(timeoutMs, 0, 60'000));
    if (m_port->waitForReadyRead(timeout) || m_port->bytesAvailable() > 0) return Wait::Ready;
    // Qt returns early, without data, also when the device has gone.
    return hungUp() ? Wait::Failed : Wait::TimedOut;
}

std::vector<uint8_t> QtSerialLine::read(size_t max) {
    if (!isOpen()) return {};
    // Qt's buffer fills only when Qt looks; what the driver holds counts too.
    if (m_port->bytesAvailable() == 0) m_port->waitForReadyRead(0);
    const qint64 available = std::min<qint64>(m_port->bytesAvailable(), static_cast<qint64>(max));
    if (available <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(available));
    const qint64 got = m_port->read(reinterpret_cast<char*>(bytes.data()), available);
    bytes.resize(static_cast<size_t>(std::max<qint64>(got, 0)));
    return bytes;
}

bool QtSerialLine::hungUp() {
    if (!isOpen()) return true;
    return deviceHungUp(m_port->handle());
}
