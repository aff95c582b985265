#include "cli/watch.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

#include "cli/exit_code.h"

namespace {

// How often a watch looks whether the line and the reader are still there.
constexpr int CheckMs = 100;

}  // namespace

std::string Interrupt::text() const {
    std::string line = time.toStdString() + " interrupt " + std::to_string(count);
    if (pin) line += " pin " + std::to_string(*pin);
    return line;
}

void Interrupt::addTo(QJsonObject& object) const {
    object.insert(QStringLiteral("event"), QStringLiteral("interrupt"));
    object.insert(QStringLiteral("count"), count);
    object.insert(QStringLiteral("time"), time);
    if (pin) object.insert(QStringLiteral("pin"), *pin);
}

bool lineLost(ZD6Ax& control, Output& out, const std::string& port) {
    if (control.PortOpen()) return false;
    out.failure("the line to the module went down", exit_code::ModuleFailed, port);
    return true;
}

int watchInterrupts(DeviceAccess& access, const std::string& port, StopRequest& stop, Output& out,
                    const WatchLimits& limits, const InterruptReport& report, long long& seen) {
    ZD6Ax& control = access.control();
    QEventLoop loop;
    int code = exit_code::Done;
    bool ended = false;
    const auto end = [&](int withCode) {
        if (ended) return;
        ended = true;
        code = withCode;
        loop.quit();
    };
    // The stop request lives outside and outlasts this watch: take the
    // handler off again on every way out.
    struct Detach {
        ZD6Ax& control;
        StopRequest& stop;
        ~Detach() {
            control.setOnIRQ(nullptr);
            stop.onRaised(nullptr);
        }
    } detach{control, stop};

    control.setOnIRQ([&] {
        if (ended) return;
        const Interrupt interrupt{++seen, access.interruptPin(),
                                  QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)};
        if (!report(interrupt))
            end(exit_code::OutputLost);
        else if (limits.count && seen >= *limits.count)
            end(exit_code::Done);
    });
    stop.onRaised([&] { end(exit_code::Done); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { end(exit_code::Done); });
    if (limits.seconds) limit.start(static_cast<int>(std::ceil(*limits.seconds * 1000)));
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // A reader that went away (`| head -n1`) ends the watch now, not at
        // the next interrupt, which may never come.
        if (out.lost())
            end(exit_code::OutputLost);
        else if (lineLost(control, out, port))
            end(exit_code::ModuleFailed);
    });
    check.start(CheckMs);

    if (!stop.requested() && !out.lost()) loop.exec();
    if (out.failed()) return exit_code::OutputLost;
    return code;
}
