/*
 * Turns each result into one line, JSON or escaped text, and hands it to the sink. JSON results
 * and failures meet in result(), which, like fields(), writes nothing once m_failed is set. The
 * flag is never cleared here, and the loss is noted on standard error as it is set, so it is
 * reported once.
 */
#include "cli/output.h"

#include <QJsonDocument>

#include "cli/printable.h"

namespace {

// Stands for the request's id in an object until it is written: a
// noncharacter, which no text of the program's or the module's holds.
const QString IdMark = QStringLiteral(u"\uFFFF");

}  // namespace

void Output::addRequestId(QJsonObject& object) const {
    if (m_requestId) object.insert(QStringLiteral("id"), IdMark);
}

std::string Output::jsonLine(QJsonObject object) const {
    const bool marked = object.value(QStringLiteral("id")) == IdMark;
    // A mark left over after the request id was cleared must not reach the reader.
    if (marked && !m_requestId) object.remove(QStringLiteral("id"));
    std::string line = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    if (marked && m_requestId) {
        // The keys stay in their order: the id's text takes the mark's place.
        const std::string mark = "\"id\":\"" + IdMark.toStdString() + '"';
        // Quotes inside a JSON string are escaped, so no text value can match the mark. An id
        // written as 1.0 comes out as "id":1.0, which a trip through a JSON number could turn into
        // 1.
        if (const size_t at = line.find(mark); at != std::string::npos)
            line.replace(at, mark.size(), "\"id\":" + *m_requestId);
    }
    return line;
}

bool Output::result(const std::string& text, const QJsonObject& object) {
    if (m_failed) return false;
    const bool written = m_json ? m_sink.writeLine(jsonLine(object)) : m_sink.writeLine(printable(text));
    if (!written) outputFailed();
    return written;
}

bool Output::fields(const std::vector<std::string>& fields) {
    if (m_failed) return false;
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty()) line += '\t';
        line += printable(field);
    }
    const bool written = m_sink.writeLine(line);
    if (!written) outputFailed();
    return written;
}

void Output::failure(const std::string& message, int exitCode, const std::string& port, const QJsonObject& extra) {
    // Standard error gets the message even when standard output has failed and result() drops it.
    note(message);
    if (!m_json) {
        if (m_answering) result("error: " + message, {});
        return;
    }
    QJsonObject object = extra;
    // Inserted after extra is copied, so these three keys replace any of the same name in it.
    object.insert(QStringLiteral("error"), QString::fromStdString(message));
    object.insert(QStringLiteral("exit"), exitCode);
    object.insert(QStringLiteral("port"), port.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(port)));
    result({}, object);
}

void Output::note(const std::string& message) { m_sink.errorLine("tarvolin-cli: " + printable(message)); }

bool Output::lost() {
    if (!m_failed && m_sink.readerGone()) {
        m_failed = true;
        note("results could not be written: the reader of standard output has gone");
    }
    return m_failed;
}

void Output::outputFailed() {
    m_failed = true;
    note("results could not be written: " + m_sink.failure());
}
