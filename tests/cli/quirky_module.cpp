/*
 * Plays a serial module for command-line tests. Each request the pty peer receives goes through
 * answer(), which reads or changes the simulated mode and pins and returns the reply, or an empty
 * frame to stay silent. Tests arm faults through atomics and a signal through mutex-guarded
 * fields, then read back the recorded requests as text.
 */
#include "tests/cli/quirky_module.h"

#include <csignal>
#include <cstdio>
#include <iterator>

namespace cli_test {

namespace {

std::string hex(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

}  // namespace

// --- the quirky module ---------------------------------------------------------

QuirkyModule::QuirkyModule() {
    m_peer.setResponder([this](const codec::Request& request) { return answer(request); });
}

std::vector<uint8_t> QuirkyModule::answer(const codec::Request& request) {
    const std::vector<uint8_t>& data = request.data;
    switch (request.cmd) {
    case protocol::cmd::Identity: {
        const std::string identity = "FWR-K0941 V2.13";
        return PtyPeer::reply(request, protocol::status::Done, {identity.begin(), identity.end()});
    }
    case protocol::cmd::AutoMode:
        // The exchange runs only for data {1}, so queries and switch-offs leave the fault armed.
        // Returning here also leaves m_autoMode unchanged.
        if (data == std::vector<uint8_t>{1} && m_dropAutoModeOn.exchange(false)) return {};
        if (data.size() == 1) m_autoMode = data[0] != 0;
        if (data.empty() && m_shortAutoModeQueries) return PtyPeer::reply(request, protocol::status::Done);
        return PtyPeer::reply(request, protocol::status::Done, {static_cast<uint8_t>(m_autoMode)});
    case protocol::cmd::PinWrite:
        // Runs before the checks, so even a write that is then refused sends the signal.
        sendArmedSignal();
        if (data.size() != 2 || data[0] > 11) return PtyPeer::reply(request, protocol::status::BadArgument);
        if (data[0] == 4 || m_autoMode) return PtyPeer::reply(request, protocol::status::RefusedInAutoMode);
        m_pins[data[0]] = data[1];
        return PtyPeer::reply(request, protocol::status::Done);
    case protocol::cmd::PinRead:
        if (data.size() != 1 || data[0] > 11) return PtyPeer::reply(request, protocol::status::BadArgument);
        if (data[0] == 7) return {};
        if (data[0] == 8) return PtyPeer::reply(request, protocol::status::Done);
        return PtyPeer::reply(request, protocol::status::Done, {m_pins[data[0]]});
    default:
        return PtyPeer::reply(request, protocol::status::UnknownCommand);
    }
}

std::vector<std::string> QuirkyModule::requestsAfterIdentity() const {
    std::vector<std::string> result;
    const std::vector<codec::Request> requests = m_peer.requests();
    // Walks back to just past the last Identity. Without one it reaches begin() and the result is
    // empty; a later PinRead of pin 5 gives "12 05".
    auto it = requests.end();
    while (it != requests.begin() && std::prev(it)->cmd != protocol::cmd::Identity) --it;
    if (it == requests.begin()) return result;
    for (; it != requests.end(); ++it) {
        const codec::Request& request = *it;
        std::string line = hex(request.cmd);
        for (const uint8_t byte : request.data) {
            line += ' ';
            line += hex(byte);
        }
        result.push_back(line);
    }
    return result;
}

void QuirkyModule::signalOnNextWrite(int signal) {
    std::lock_guard lock(m_signalMutex);
    m_signal = signal;
    // Forgets any earlier pid, so signalTarget() has to be called after arming.
    m_target = 0;
}

void QuirkyModule::signalTarget(qint64 pid) {
    {
        // The lock ends before the notify, so the woken waiter need not block on it.
        std::lock_guard lock(m_signalMutex);
        m_target = pid;
    }
    m_targetNamed.notify_all();
}

void QuirkyModule::sendArmedSignal() {
    std::unique_lock lock(m_signalMutex);
    if (m_signal == 0) return;
    // The test names the process once it has started; a late name only
    // delays this answer.
    if (m_targetNamed.wait_for(lock, std::chrono::seconds(5), [this] { return m_target != 0; }))
        ::kill(static_cast<pid_t>(m_target), m_signal);
    // Disarms after one write, even if the wait ran out and nothing was sent.
    m_signal = 0;
    m_target = 0;
}

}  // namespace cli_test
