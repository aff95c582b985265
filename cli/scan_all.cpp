#include "cli/scan_all.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <memory>

#include "discovery/auto_scan.h"

namespace {

// How often the waiting thread looks for a stop request.
constexpr int StopCheckMs = 20;

// Runs on its own thread, with a control made there: Qt's serial port
// belongs to the thread that made it, and goes with it.
void probeOne(const DeviceAccessFactory& make, PortOutcome& outcome, const std::atomic<bool>& stop) {
    const std::unique_ptr<DeviceAccess> access = make();
    ZD6Ax& control = access->control();
    control.setPortNumber(outcome.port);
    outcome.path = access->devicePath();
    discovery::PortProbe probe = discovery::probePort(control, discovery::scanSpeeds(), [&] { return stop.load(); });
    if (!probe.error.empty()) {
        outcome.error = std::move(probe.error);
    } else {
        if (!probe.opened) outcome.notOpened = access->lastOpenFailure();
        outcome.unknownIdentities = std::move(probe.unknownIdentities);
        if (probe.found) {
            outcome.found = std::move(probe.found);
            outcome.found->port = control.PortNumber();
        }
    }
    control.setPortOpen(false);
    outcome.lateAnswers = access->lateAnswers();
}

}  // namespace

std::vector<PortOutcome> probeEveryPort(DeviceAccess& lister, const DeviceAccessFactory& make,
                                        const StopRequest& stop) {
    std::vector<PortOutcome> outcomes;
    for (const int16_t port : discovery::listedPorts(lister.control())) {
        PortOutcome outcome;
        outcome.port = port;
        outcomes.push_back(std::move(outcome));
    }

    std::atomic<bool> stopNow = false;
    std::vector<std::unique_ptr<QThread>> threads;
    for (PortOutcome& outcome : outcomes) {
        threads.emplace_back(QThread::create([&make, &outcome, &stopNow] { probeOne(make, outcome, stopNow); }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread>& thread : threads) {
        // The signal handler only marks the request; the threads learn of it here.
        while (!thread->wait(QDeadlineTimer(StopCheckMs)))
            if (stop.requested()) stopNow = true;
    }
    return outcomes;
}
