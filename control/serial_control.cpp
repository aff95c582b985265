#include "control/serial_control.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <exception>

#include "control/steady_clock.h"
#include "device/port_name.h"
#include "device/protocol.h"

namespace {

// Runs a member body; anything thrown ends as the member's failure result,
// as no error may cross into the program.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

std::optional<int> standardBaud(const std::string& text) {
    static constexpr std::array<int, 10> rates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    for (const int rate : rates)
        if (rate == value) return value;
    return std::nullopt;
}

// Marks the time inside a member, for the idle reader to keep out of.
class MemberScope {
public:
    explicit MemberScope(bool& flag) : m_flag(flag), m_outer(flag) { m_flag = true; }
    ~MemberScope() { m_flag = m_outer; }
    MemberScope(const MemberScope&) = delete;
    MemberScope& operator=(const MemberScope&) = delete;

private:
    bool& m_flag;
    bool m_outer;
};

}  // namespace

SerialControl::SerialControl(std::unique_ptr<Clock> clock, SystemRoots roots)
    : m_clock(clock ? std::move(clock) : std::make_unique<SteadyClock>()),
      m_roots(std::move(roots)),
      m_trace(Trace::fromEnvironment()),
      m_line(makePortLine()),
      m_link(*m_clock, m_trace),
      m_context(std::make_unique<QObject>()) {
    m_line->setNotify([this] { lineNotified(); });
    m_link.setReplySeen([this](const codec::Reply& reply) {
        if (reply.cmd != protocol::cmd::AutoMode || reply.status != protocol::status::Done || reply.data.empty())
            return;
        ++m_autoModeHeard.replies;
        m_autoModeHeard.on = reply.data[0] != 0;
        m_autoModeOwed.heard(m_autoModeHeard.on);
    });
}

SerialControl::~SerialControl() {
    // Posted interrupts and reads die with their context, before anything
    // they would touch.
    m_context.reset();
    m_line->setNotify(nullptr);
    if (m_open) close("control destroyed");
}

// --- port table, number, speed, open state ---------------------------------

void SerialControl::takePortTable() {
    m_table = PortTable::fromEnvironment(m_roots);
    if (!m_trace.enabled()) return;
    m_trace.line("port table (" + m_table->source() + "): " + m_table->describe());
    for (const PortTable::Rejected& entry : m_table->rejected())
        m_trace.line("port table entry ignored: " + entry.text());
    for (const PortTable::Skipped& port : m_table->skipped()) m_trace.line("port skipped: " + port.text());
}

const PortTable& SerialControl::portTable() {
    if (!m_table) takePortTable();
    return *m_table;
}

std::string SerialControl::PortNameAt(int16_t& index) {
    return guarded<std::string>({}, [&] {
        // A scan walks the indices from 0: one enumeration per scan.
        if (index == 0 || !m_table) takePortTable();
        return m_table->nameAt(index);
    });
}

void SerialControl::setPortNumber(int16_t port) {
    guarded(0, [&] {
        if (!m_table) takePortTable();
        m_portNumber = port;
        m_path = pathOf(port).value_or(std::string());
        return 0;
    });
}

int16_t SerialControl::namePort(const std::string& path) {
    for (const auto& [number, named] : m_namedPorts)
        if (named == path) return static_cast<int16_t>(number);
    const auto number = static_cast<int16_t>(PortTable::MaxNumber + 1 + static_cast<int>(m_namedPorts.size()));
    m_namedPorts.emplace(number, path);
    return number;
}

std::string SerialControl::portLabel(int32_t number) const {
    const auto named = m_namedPorts.find(number);
    return named != m_namedPorts.end() ? named->second : portName(number);
}

std::optional<std::string> SerialControl::pathOf(int32_t number) const {
    const auto named = m_namedPorts.find(number);
    if (named != m_namedPorts.end()) return named->second;
    return m_table->pathOf(number);
}

PortFacts SerialControl::portFacts(int32_t number) {
    if (!m_table) takePortTable();
    const std::optional<std::string> path = pathOf(number);
    return path ? ::portFacts(*path, m_roots) : PortFacts{};
}

int32_t SerialControl::PortNumber() { return m_portNumber; }

void SerialControl::setBaudRate(const std::string& speed) {
    if (const std::optional<int> baud = standardBaud(speed))
        m_baud = *baud;
    else
        guarded(0, [&] {
            m_trace.line("speed \"" + speed + "\" refused, staying at " + std::to_string(m_baud));
            return 0;
        });
}

void SerialControl::setPortOpen(bool open) {
    guarded(0, [&] {
        MemberScope scope(m_inMember);
        if (!open) {
            if (m_open) close("on request");
            return 0;
        }
        if (m_open && !m_line->hungUp() && m_openPath == m_path) {
            // Same port: only the speed changes, the port stays open.
            if (m_baud != m_openBaud) {
                if (m_line->setBaud(m_baud)) {
                    m_trace.line("speed of " + m_openName + " now " + std::to_string(m_baud));
                    m_openBaud = m_baud;
                    m_link.attach(*m_line, m_baud);
                } else {
                    close("speed change failed");
                }
            }
            return 0;
        }
        if (m_open) close(m_line->hungUp() ? "hung up" : "reopened elsewhere");
        this->open();
        return 0;
    });
}

void SerialControl::open() {
    const std::string name = portLabel(m_portNumber);
    if (m_path.empty()) {
        m_openFailure = {OpenError::Missing, "not in the port table"};
        m_trace.line("open " + name + " at " + std::to_string(m_baud) + " failed: " + m_openFailure.text());
        return;
    }
    // Neither the console nor another program's line, whether that program
    // locked it or not: found before the port is touched, as opening it
    // would already change its settings under the other program.
    m_openFailure = portUse(m_path, m_roots).refusal();
    if (m_openFailure.ok()) m_openFailure = m_line->open(m_path, m_baud);
    // A port named by its path is that path.
    const std::string where = name == m_path ? name : name + " " + m_path;
    if (!m_openFailure.ok()) {
        m_trace.line("open " + where + " at " + std::to_string(m_baud) + " failed: " + m_openFailure.text());
        return;
    }
    m_trace.line("open " + where + " at " + std::to_string(m_baud));
    m_open = true;
    m_openName = name;
    m_openPath = m_path;
    m_openBaud = m_baud;
    m_openFacts = latencyFacts(m_path, m_roots);
    if (m_openFacts.latencyTimerMs)
        m_trace.line(where + ": USB adapter latency timer " + std::to_string(*m_openFacts.latencyTimerMs) + " ms");
    m_link.attach(*m_line, m_baud);
}

void SerialControl::noteLateAnswer() {
    const std::string slow = slowAdapterText(m_openFacts);
    if (slow.empty()) return;
    const std::string note = m_openName + ": no answer in time; " + slow;
    if (std::find(m_lateAnswers.begin(), m_lateAnswers.end(), note) != m_lateAnswers.end()) return;
    m_trace.line(note);
    m_lateAnswers.push_back(note);
}

void SerialControl::close(const char* why) {
    // A module that did not answer its auto mode back on is asked once more
    // while the line is still there to carry it.
    if (!m_line->hungUp()) m_autoModeOwed.settle(m_link, m_trace);
    // Interrupts already received still count; take them before the link
    // forgets the line.
    collectEvents();
    m_link.detach();
    m_line->close();
    m_open = false;
    m_trace.line("close " + (m_openName == m_openPath ? m_openName : m_openName + " " + m_openPath) + ": " + why);
    m_openName.clear();
    m_openPath.clear();
    m_openBaud = 0;
    m_openFacts = {};
}

bool SerialControl::lineUp() {
    if (!m_open) return false;
    if (m_line->hungUp()) {
        close("line hung up");
        return false;
    }
    return true;
}

bool SerialControl::PortOpen() {
    return guarded(false, [&] { return lineUp(); });
}

// --- requests ----------------------------------------------------------------

std::optional<codec::Reply> SerialControl::exchange(uint8_t cmd, std::span<const uint8_t> data) {
    if (!m_open) return std::nullopt;
    m_lastReply.clear();
    const ModuleLink::Result result = m_link.transact(cmd, data);
    // A switch of auto mode on that got no answer is owed again at the close.
    if (cmd == protocol::cmd::AutoMode && !data.empty())
        m_autoModeOwed.switched(data[0] != 0, result.outcome == ModuleLink::Outcome::NoReply);
    collectEvents();
    if (result.outcome == ModuleLink::Outcome::LineDown) {
        close("line down");
        return std::nullopt;
    }
    // Bytes that came after the reply wait for the event loop.
    postDrain();
    if (result.outcome == ModuleLink::Outcome::NoReply) noteLateAnswer();
    if (result.outcome != ModuleLink::Outcome::Answered) return std::nullopt;
    // A reply too short for its command has nothing to read: not an answer,
    // and not the last reply either, whose missing bytes would read as 0.
    if (const size_t needed = protocol::replyDataNeeded(result.reply.cmd);
        result.reply.status == protocol::status::Done && result.reply.data.size() < needed) {
        m_trace.line("rx reply SEQ " + std::to_string(result.reply.seq) + " CMD " + std::to_string(result.reply.cmd) +
                     " malformed: " + std::to_string(result.reply.data.size()) + " data bytes, " +
                     std::to_string(needed) + " needed");
        return std::nullopt;
    }
    m_lastReply = {result.reply.cmd, result.reply.status};
    m_lastReply.insert(m_lastReply.end(), result.reply.data.begin(), result.reply.data.end());
    return result.reply;
}

std::optional<codec::Reply> SerialControl::request(uint8_t cmd, std::span<const uint8_t> data) {
    MemberScope scope(m_inMember);
    std::optional<codec::Reply> reply = exchange(cmd, data);
    if (!reply || reply->status != protocol::status::Done) return std::nullopt;
    return reply;
}

int32_t SerialControl::SendCommand(int16_t command, uint8_t data) {
    return guarded(False, [&] { return SendCommand(command, std::vector<uint8_t>{data}); });
}

int32_t SerialControl::SendCommand(int16_t command, const std::vector<uint8_t>& data) {
    return guarded(False, [&] {
        if (command < 0 || command > 255 || data.size() > codec::MaxData) return False;
        return request(static_cast<uint8_t>(command), data) ? True : False;
    });
}

int32_t SerialControl::ReplyByte(int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= m_lastReply.size()) return 0;
    return m_lastReply[static_cast<size_t>(position)];
}

int32_t SerialControl::RequestVersion(int16_t reserved) {
    return guarded<int32_t>(-1, [&] {
        m_versionText.clear();
        if (reserved < 0 || reserved > 255) return -1;
        const std::array<uint8_t, 1> data{static_cast<uint8_t>(reserved)};
        const std::optional<codec::Reply> reply = request(protocol::cmd::Identity, data);
        if (!reply || reply->data.empty()) return -1;
        m_versionText.assign(reply->data.begin(), reply->data.end());
        return 0;
    });
}

std::string SerialControl::VersionText() { return m_versionText; }

int32_t SerialControl::ReadPort(int32_t port, uint8_t& value, int16_t count) {
    return guarded(False, [&] {
        if (port < 0 || port > 255 || count != 1) return False;
        const std::array<uint8_t, 1> data{static_cast<uint8_t>(port)};
        const std::optional<codec::Reply> reply = request(protocol::cmd::PortRead, data);
        if (!reply || reply->data.empty()) return False;
        value = reply->data[0];
        return True;
    });
}

int32_t SerialControl::WritePort(int32_t port, uint8_t value) {
    return guarded(False, [&] {
        if (port < 0 || port > 255) return False;
        const std::array<uint8_t, 2> data{static_cast<uint8_t>(port), value};
        return request(protocol::cmd::PortWrite, data) ? True : False;
    });
}

int32_t SerialControl::AutoMode() {
    return guarded(False, [&] { return request(protocol::cmd::AutoMode, {}) ? True : False; });
}

int32_t SerialControl::AutoMode(bool& enable) {
    return guarded(False, [&] {
        const std::array<uint8_t, 1> data{static_cast<uint8_t>(enable ? 1 : 0)};
        return request(protocol::cmd::AutoMode, data) ? True : False;
    });
}

// --- events and idle reading -------------------------------------------------

void SerialControl::collectEvents() {
    std::vector<codec::Event> events = m_link.takeEvents();
    // Going away: nobody is left to tell.
    if (!m_context) return;
    for (const codec::Event& event : events) {
        if (event.event != protocol::event::Interrupt) continue;
        if (m_pendingInterrupts.size() >= static_cast<size_t>(MaxPendingInterrupts)) {
            m_trace.line("interrupt dropped, too many pending");
            continue;
        }
        m_pendingInterrupts.push_back(event.data.empty() ? std::nullopt : std::optional<uint8_t>(event.data[0]));
        // One posted call per interrupt keeps them apart and in order, each
        // after the handler that is running now has returned.
        QMetaObject::invokeMethod(m_context.get(), [this] { deliverInterrupt(); }, Qt::QueuedConnection);
    }
}

void SerialControl::deliverInterrupt() {
    if (m_pendingInterrupts.empty()) return;
    // A handler may run an event loop that raises the next one inside it.
    const std::optional<uint8_t> outer = m_raisingPin;
    m_raisingPin = m_pendingInterrupts.front();
    m_pendingInterrupts.pop_front();
    // The window may have let go of its handler meanwhile; then nothing runs.
    raiseOnIRQ();
    m_raisingPin = outer;
}

void SerialControl::lineNotified() {
    // Qt also signals from inside our own waits; only note it here.
    postDrain();
}

void SerialControl::postDrain() {
    if (m_drainPosted || !m_context) return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(m_context.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void SerialControl::drain() {
    m_drainPosted = false;
    if (m_inMember || !m_open) return;
    guarded(0, [&] {
        if (!m_link.pollIdle()) {
            close("line hung up");
            return 0;
        }
        collectEvents();
        // Nothing more may come to finish or break an unfinished frame: look
        // again once its gap has passed, or an interrupt it swallowed would
        // wait for the next bytes on the line.
        if (m_link.holdsPartialFrame() && !m_expiryPosted) {
            m_expiryPosted = true;
            QTimer::singleShot(static_cast<int>(m_link.gapMs()) + 1, m_context.get(), [this] {
                m_expiryPosted = false;
                postDrain();
            });
        }
        return 0;
    });
}
