#pragma once

#include <QJsonObject>
#include <string>

// Result lines on standard output, each flushed at once so that a script or a
// pipe sees it as it happens: plain text, or with --json the same result as
// one compact JSON object per line (keys in alphabetical order). Errors go to
// standard error as one line, in both forms.
class Output {
public:
    explicit Output(bool json) : m_json(json) {}

    bool json() const { return m_json; }
    void result(const std::string& text, const QJsonObject& object) const;

    // "tarvolin-cli: <message>" on standard error.
    static void error(const std::string& message);

private:
    bool m_json;
};
