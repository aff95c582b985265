#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/output_sink.h"

// Result lines on standard output, each written through at once so that a
// script or a pipe sees it as it happens: plain text, or with --json the same
// result as one compact JSON object per line (keys in alphabetical order).
// Errors go to standard error as one line each; with --json an error that
// ends the command is also one JSON object on standard output, so that a
// script reads one stream.
//
// Text from outside (identity texts, paths, the user's arguments) is printed
// with its control characters escaped: a line stays one line.
class Output {
public:
    Output(OutputSink& sink, bool json) : m_sink(sink), m_json(json) {}

    bool json() const { return m_json; }

    // False once standard output has failed, with this line or before: the
    // command must end, as its results are lost (exit_code::OutputLost).
    bool result(const std::string& text, const QJsonObject& object);
    // A result as fields separated by tabs (scan --tsv): each field with its
    // control characters escaped, so that a tab always separates.
    bool fields(const std::vector<std::string>& fields);

    // An error that ends the command with `exitCode`: "tarvolin-cli:
    // <message>" on standard error and, with --json, {"error", "exit",
    // "port"} and the keys of `extra` on standard output (as text too while
    // a session's line is answered). `port` is "COM3",
    // or empty (null in the JSON) where no port is concerned.
    void failure(const std::string& message, int exitCode, const std::string& port = {},
                 const QJsonObject& extra = {});

    // "tarvolin-cli: <message>" on standard error only.
    void note(const std::string& message);

    // Standard output failed, or (looked at now) its reader has gone.
    bool lost();
    bool failed() const { return m_failed; }

    // A session's request id, exactly as the request wrote it, while its
    // line is run; nothing: the request has none.
    void setRequestId(std::optional<std::string> text) { m_requestId = std::move(text); }
    // Gives `object` the key "id" of the request being run, if it has one:
    // it is written with the id's text as the request wrote it.
    void addRequestId(QJsonObject& object) const;
    // While a session's text line is run, a failure is also its answer on
    // standard output ("error: <message>"), so that every line is answered.
    void setAnswering(bool answering) { m_answering = answering; }

private:
    void outputFailed();
    std::string jsonLine(QJsonObject object) const;

    OutputSink& m_sink;
    bool m_json;
    bool m_failed = false;
    std::optional<std::string> m_requestId;
    bool m_answering = false;
};
