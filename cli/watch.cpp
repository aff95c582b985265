#include "cli/watch.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cli/exit_code.h"
#include "device/pins.h"

namespace {

// How often a watch looks whether the line and the reader are still there.
constexpr int CheckMs = 100;

std::string strayPinText(uint8_t pin) { return "pin " + std::to_string(pin) + " is not a pin of the module"; }

}  // namespace

bool Interrupt::malformed() const { return pin && *pin >= pins::Count; }

std::string Interrupt::text() const {
    if (malformed()) return time.toStdString() + " malformed interrupt: " + strayPinText(*pin);
    std::string line = time.toStdString() + " interrupt " + std::to_string(count);
    if (pin) line += " pin " + std::to_string(*pin);
    return line;
}

void Interrupt::addTo(QJsonObject& object) const {
    if (malformed()) {
        object.insert(QStringLiteral("event"), QStringLiteral("malformed"));
        object.insert(QStringLiteral("reason"), QString::fromStdString("interrupt: " + strayPinText(*pin)));
        object.insert(QStringLiteral("time"), time);
        return;
    }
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

int watchInterrupts(CommandContext& context, const std::string& port, const WatchLimits& limits,
                    const InterruptReport& report, long long& seen) {
    DeviceAccess& access = context.access;
    StopRequest& stop = context.stop;
    Output& out = context.out;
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
        Interrupt interrupt{0, access.interruptPin(), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)};
        if (!interrupt.malformed()) interrupt.count = ++seen;
        if (!report(interrupt))
            end(exit_code::OutputLost);
        else if (limits.count && seen >= *limits.count)
            end(exit_code::Done);
    });
    stop.onRaised([&] { end(exit_code::Done); });
    // Qt's timers may fire early (a coarse one by up to 5 %): the clock
    // decides, and the timer is set again for what is left. A clock of
    // whole milliseconds may have started up to 1 ms late: 1 ms more.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    const int64_t endsAt = limits.seconds ? context.clock.nowMs() +
                                                static_cast<int64_t>(std::ceil(*limits.seconds * 1000)) + 1
                                          : 0;
    QObject::connect(&limit, &QTimer::timeout, [&] {
        const int64_t left = endsAt - context.clock.nowMs();
        if (left > 0)
            limit.start(static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
        else
            end(exit_code::Done);
    });
    if (limits.seconds) limit.start(static_cast<int>(std::min<int64_t>(endsAt - context.clock.nowMs(), INT32_MAX)));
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
