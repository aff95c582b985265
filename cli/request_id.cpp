#include "cli/request_id.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A small scanner over the request's text: just enough JSON to find the
// top-level keys and the extent of each value. Every "false" below means
// "cannot be read here", and the request then has no id that can be echoed.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::optional<std::string> idText() {
        std::optional<std::string> id;
        blanks();
        if (!take('{')) return std::nullopt;
        blanks();
        if (take('}')) return std::nullopt;
        for (;;) {
            std::string key;
            blanks();
            if (!string(&key)) return id;
            blanks();
            if (!take(':')) return id;
            blanks();
            const size_t start = m_at;
            if (!value()) return id;
            if (key == "id") id = std::string(m_text.substr(start, m_at - start));
            blanks();
            if (take(',')) continue;
            return id;  // '}', or whatever the JSON reader has refused already
        }
    }

private:
    bool take(char c) {
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    void blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r' ||
                                        m_text[m_at] == '\n'))
            ++m_at;
    }
    // A string; its text decoded into `decoded` where asked for (a key:
    // "\u0069d" is "id" too).
    bool string(std::string* decoded) {
        if (!take('"')) return false;
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != '"') m_at += m_text[m_at] == '\\' ? 2 : 1;
        if (m_at >= m_text.size()) return false;
        ++m_at;
        if (decoded) {
            const QByteArray list = "[" + QByteArray(m_text.data() + start - 1, static_cast<qsizetype>(m_at - start + 1)) + "]";
            const QJsonDocument parsed = QJsonDocument::fromJson(list);
            if (!parsed.isArray()) return false;
            *decoded = parsed.array().at(0).toString().toStdString();
        }
        return true;
    }
    // Any value: a string, an object or a list with everything in it, or a
    // number or word up to the next delimiter.
    bool value() {
        if (m_at >= m_text.size()) return false;
        const char first = m_text[m_at];
        if (first == '"') return string(nullptr);
        if (first == '{' || first == '[') {
            int depth = 0;
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (c == '"') {
                    if (!string(nullptr)) return false;
                    continue;
                }
                ++m_at;
                if (c == '{' || c == '[') ++depth;
                if ((c == '}' || c == ']') && --depth == 0) return true;
            }
            return false;
        }
        const size_t start = m_at;
        while (m_at < m_text.size() && std::string_view(",}] \t\r\n").find(m_text[m_at]) == std::string_view::npos)
            ++m_at;
        // A number cut off by the end of a head may have lost its last digits.
        return m_at > start && m_at < m_text.size();
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

std::optional<std::string> requestIdText(std::string_view request) {
    std::optional<std::string> id = Scanner(request).idText();
    if (!id) return std::nullopt;
    // The text must be one JSON value by itself, as the JSON reader sees it.
    const QJsonDocument list = QJsonDocument::fromJson("[" + QByteArray::fromStdString(*id) + "]");
    if (!list.isArray() || list.array().size() != 1) return std::nullopt;
    return id;
}
