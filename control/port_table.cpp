#include "control/port_table.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithCom(std::string_view text) {
    return text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
           (text[2] == 'M' || text[2] == 'm');
}

// The n of "COM<n>", or nothing when the text is not exactly that.
std::optional<int> comNumber(std::string_view name) {
    if (!startsWithCom(name) || name.size() == 3 || name.size() > 6) return std::nullopt;
    int number = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > PortTable::MaxNumber) return std::nullopt;
    return number;
}

}  // namespace

PortTable PortTable::fromList(std::string_view list) {
    PortTable table;
    table.m_source = "ZD6AX_PORTS";

    std::vector<std::string_view> items;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = trimmed(list.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }

    // Explicit numbers first, wherever they stand, so bare paths fill the gaps.
    std::set<int> taken;
    std::vector<std::string_view> bare;
    for (const std::string_view item : items) {
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos || !startsWithCom(item)) {
            bare.push_back(item);
            continue;
        }
        const std::optional<int> number = comNumber(trimmed(item.substr(0, equals)));
        const std::string_view path = trimmed(item.substr(equals + 1));
        if (!number || path.empty() || !taken.insert(*number).second) {
            table.m_rejected.emplace_back(item);
            continue;
        }
        table.m_entries.push_back({*number, std::string(path)});
    }
    int next = 1;
    for (const std::string_view path : bare) {
        while (taken.count(next)) ++next;
        if (next > MaxNumber) {
            table.m_rejected.emplace_back(path);
            continue;
        }
        taken.insert(next);
        table.m_entries.push_back({next, std::string(path)});
    }

    std::sort(table.m_entries.begin(), table.m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return table;
}

PortTable PortTable::fromSystem() {
    PortTable table;
    table.m_source = "system";
    std::vector<std::string> paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths.push_back(info.systemLocation().toStdString());
    std::sort(paths.begin(), paths.end());
    for (size_t k = 0; k < paths.size() && k < static_cast<size_t>(MaxNumber); ++k)
        table.m_entries.push_back({static_cast<int>(k) + 1, paths[k]});
    return table;
}

PortTable PortTable::fromEnvironment() {
    if (const char* list = std::getenv("ZD6AX_PORTS")) return fromList(list);
    return fromSystem();
}

std::string PortTable::nameAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return {};
    return "COM" + std::to_string(m_entries[static_cast<size_t>(index)].number);
}

std::optional<std::string> PortTable::pathOf(int number) const {
    for (const Entry& entry : m_entries)
        if (entry.number == number) return entry.path;
    return std::nullopt;
}

std::string PortTable::describe() const {
    std::string text;
    for (const Entry& entry : m_entries) {
        if (!text.empty()) text += ", ";
        text += "COM" + std::to_string(entry.number) + "=" + entry.path;
    }
    return text.empty() ? "(no ports)" : text;
}
