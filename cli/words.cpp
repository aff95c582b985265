#include "cli/words.h"

#include "cli/printable.h"

std::optional<long long> wholeNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::string quotedArgument(const QString& text) { return quoted(text.toStdString()); }
