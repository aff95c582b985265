/*
 * Results and JSON errors leave through result(), one sink line each, while notes go straight to
 * standard error. The first lost write sets m_failed for good, and later results are then dropped.
 */
#include "cli/output.h"

#include <QJsonDocument>

#include "cli/printable.h"

bool Output::result(const std::string& text, const QJsonObject& object) {
    if (m_failed) return false;
    // JSON skips printable(): the serializer escapes line breaks inside strings itself.
    const bool written = m_json ? m_sink.writeLine(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString())
                                : m_sink.writeLine(printable(text));
    if (!written) outputFailed();
    return written;
}

void Output::failure(const std::string& message, int exitCode, const std::string& port, const QJsonObject& extra) {
    note(message);
    if (!m_json) return;
    QJsonObject object = extra;
    // Inserted after the copy, so these keys replace any of the same name in extra.
    object.insert(QStringLiteral("error"), QString::fromStdString(message));
    object.insert(QStringLiteral("exit"), exitCode);
    object.insert(QStringLiteral("port"), port.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(port)));
    result({}, object);
}

void Output::note(const std::string& message) { m_sink.errorLine("tarvolin-cli: " + printable(message)); }

bool Output::lost() {
    // Testing m_failed first keeps the note from being repeated.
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
