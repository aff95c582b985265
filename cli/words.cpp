/*
 * Reads and quotes words the user typed and wraps help text; the functions keep no state.
 */
#include "cli/words.h"

#include "cli/printable.h"

std::optional<long long> wholeNumber(const QString& text) {
    // Nine digits reach at most 999999999, so `value` cannot overflow; "007" gives 7, "-1"
    // nothing.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::string quotedArgument(const QString& text) { return quoted(text.toStdString()); }

std::string wrapped(std::string_view text, std::string first, size_t indent, size_t width) {
    std::string lines;
    std::string line = std::move(first);
    size_t start = 0;
    for (bool firstWord = true; start < text.size(); firstWord = false) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // With width 10, "abc defg" (8) and "hij" need 12, so "hij" starts a new line. The first
        // word never breaks away from `first`.
        if (!firstWord && line.size() + 1 + word.size() > width) {
            lines += line + '\n';
            line.assign(indent, ' ');
        } else if (!firstWord) {
            line += ' ';
        }
        line += word;
        start = end + 1;
    }
    return lines + line + '\n';
}
