/*
 * Builds the table that maps COM numbers to device paths, from a written list or from the ports
 * the system reports. A list is first cut into items and unescaped, then placed in two passes:
 * entries that claim a number go in at once, bare paths wait and fill the gaps. A refused entry is
 * recorded with its reason and the build goes on. The finished entries stand in ascending number
 * order, whichever way they came in.
 */
#include "control/port_table.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "control/device_name.h"
#include "control/port_facts.h"
#include "device/port_name.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text of one entry after unescaping, with a flag per character: an escaped
// character is always taken as it is, never as a blank to trim or as '='.
struct Text {
    // chars and literal stay the same length, since literal[k] tells whether chars[k] was escaped;
    // add() and slice() change both together.
    std::string chars;
    std::vector<bool> literal;

    void add(char c, bool escaped) {
        chars.push_back(c);
        literal.push_back(escaped);
    }
    Text slice(size_t from, size_t to) const {
        Text part;
        part.chars = chars.substr(from, to - from);
        part.literal.assign(literal.begin() + static_cast<std::ptrdiff_t>(from),
                            literal.begin() + static_cast<std::ptrdiff_t>(to));
        return part;
    }
    Text trimmed() const {
        size_t from = 0, to = chars.size();
        while (from < to && !literal[from] && blank(chars[from])) ++from;
        while (to > from && !literal[to - 1] && blank(chars[to - 1])) --to;
        return slice(from, to);
    }
    // Skips escaped characters, so an escaped '=' stays part of the path.
    size_t find(char c) const {
        for (size_t k = 0; k < chars.size(); ++k)
            if (chars[k] == c && !literal[k]) return k;
        return std::string::npos;
    }
};

struct Item {
    std::string written;  // as it stood in the list, for the trace
    Text text;
    bool danglingEscape = false;
};

std::vector<Item> splitList(std::string_view list) {
    std::vector<Item> items;
    Item item;
    bool escaped = false;
    // An entry that is blank after trimming disappears without a rejection, so "/a,,/b" gives two
    // items. One that ends in an unfinished escape is kept even when otherwise empty, so that
    // fromList can report it.
    const auto finish = [&] {
        item.danglingEscape = escaped;
        if (!item.text.trimmed().chars.empty() || escaped) items.push_back(std::move(item));
        // Starts the next entry from a fresh item, as a moved-from one has no defined content and
        // a dropped one still holds its blanks.
        item = Item{};
        escaped = false;
    };
    for (size_t k = 0; k < list.size(); ++k) {
        const char c = list[k];
        if (!escaped && c == ',') {
            finish();
            continue;
        }
        item.written.push_back(c);
        // An escaping backslash goes into written but not into text. One that does not escape here
        // is an ordinary path character.
        if (!escaped && c == '\\' && backslashEscapes(list.substr(k + 1)))
            escaped = true;
        else {
            item.text.add(c, escaped);
            escaped = false;
        }
    }
    // The last entry has no comma after it to finish it.
    finish();
    return items;
}

bool startsWithCom(std::string_view text) {
    return text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
           (text[2] == 'M' || text[2] == 'm');
}

// The n of "COM<n>", or nothing when the text is not exactly that.
std::optional<int> comNumber(std::string_view name) {
    // At most three characters may follow "COM", so the sum below cannot overflow. Leading zeros
    // pass: "COM007" is 7.
    if (!startsWithCom(name) || name.size() == 3 || name.size() > 6) return std::nullopt;
    int number = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > PortTable::MaxNumber) return std::nullopt;
    return number;
}

void sortByNumber(std::vector<PortTable::Entry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const PortTable::Entry& a, const PortTable::Entry& b) { return a.number < b.number; });
}

}  // namespace

PortTable PortTable::fromList(std::string_view list) {
    PortTable table;
    table.m_source = "ZD6AX_PORTS";
    const auto reject = [&](const Item& item, const char* why) {
        table.m_rejected.push_back({item.written, why});
    };
    // A path is opened as written: a relative one would depend on the
    // working folder (and a serial library may even look it up under /dev).
    const auto usablePath = [&](const Item& item, const std::string& path) {
        if (path.empty()) {
            reject(item, "no path");
            return false;
        }
        if (!isAbsoluteDeviceName(path)) {
            reject(item, "not an absolute path");
            return false;
        }
        return true;
    };

    // One device under two names would be two ports that are one: the
    // second name refused, both named.
    std::map<std::string, std::string> devices;  // device key -> the entry that has it
    // Looking a device up also records it: emplace leaves an existing key alone, so the first
    // entry keeps the device and its text names it in the rejection.
    const auto sameDevice = [&](const Item& item, const std::string& path) {
        const auto [first, added] = devices.emplace(deviceKey(path), item.written);
        if (added) return false;
        table.m_rejected.push_back({item.written, "the same device as " + first->second});
        return true;
    };

    // Explicit numbers first, wherever they stand, so bare paths fill the gaps.
    std::set<int> taken;
    // The pointers lead into items, which must stay unchanged until the second pass is over.
    std::vector<std::pair<const Item*, std::string>> bare;
    const std::vector<Item> items = splitList(list);
    for (const Item& item : items) {
        if (item.danglingEscape) {
            reject(item, "ends in a lone backslash");
            continue;
        }
        const Text text = item.text.trimmed();
        const size_t equals = text.find('=');
        // A path may itself contain '=': "/dev/a=b" does not start with COM and counts as bare.
        // "COM3" without '=' also lands here and faces the path check.
        if (equals == std::string::npos || !startsWithCom(text.chars)) {
            if (usablePath(item, text.chars) && !sameDevice(item, text.chars)) bare.emplace_back(&item, text.chars);
            continue;
        }
        // The first unescaped '=' divides, and both sides are trimmed apart, so "COM3 = /a" gives
        // 3 and "/a".
        const std::optional<int> number = comNumber(text.slice(0, equals).trimmed().chars);
        const std::string path = text.slice(equals + 1, text.chars.size()).trimmed().chars;
        if (!number) {
            reject(item, "not COM1 to COM255");
            continue;
        }
        if (!usablePath(item, path)) continue;
        if (taken.count(*number)) {
            reject(item, "number taken twice");
            continue;
        }
        // Comes after the other checks because it records the device: an entry refused for its
        // number must not block a later one with the same path.
        if (sameDevice(item, path)) continue;
        taken.insert(*number);
        table.m_entries.push_back({*number, path});
    }
    // Never has to step back, as all numbers below it are taken. Once 1 to 255 are used up it
    // stays at 256, and the remaining bare paths are refused one by one.
    int next = 1;
    for (const auto& [item, path] : bare) {
        while (taken.count(next)) ++next;
        if (next > MaxNumber) {
            reject(*item, "no number left");
            continue;
        }
        taken.insert(next);
        table.m_entries.push_back({next, path});
    }

    // Bare paths were appended after the explicit entries, whatever their numbers.
    sortByNumber(table.m_entries);
    return table;
}

PortTable PortTable::fromPortNames(const std::vector<std::string>& names) {
    PortTable table;
    table.m_source = "system";
    std::set<int> taken;
    for (const std::string& name : names) {
        const std::optional<int> number = comNumber(name);
        if (!number) {
            table.m_rejected.push_back({name, "not COM1 to COM255"});
            continue;
        }
        // insert() reports false for a number already present, so the first name wins.
        if (!taken.insert(*number).second) {
            table.m_rejected.push_back({name, "number taken twice"});
            continue;
        }
        // The device namespace reaches COM10 and above too, where a bare
        // name stops at COM9. Upper case, as the system lists them.
        table.m_entries.push_back({*number, R"(\\.\COM)" + std::to_string(*number)});
    }
    sortByNumber(table.m_entries);
    return table;
}

PortTable PortTable::fromDevices(std::vector<std::string> paths, const SystemRoots& roots) {
    PortTable table;
    table.m_source = "system";
    // The sorted position decides the number, so the order in which the paths were found does not
    // matter.
    std::sort(paths.begin(), paths.end());
    if (paths.size() > static_cast<size_t>(MaxNumber)) paths.resize(static_cast<size_t>(MaxNumber));
    // One look at the process table for all of them.
    const std::vector<PortUse> uses = portUses(paths, roots);
    for (size_t k = 0; k < paths.size(); ++k) {
        // Numbered before looking at the use, which is matched by position: with the second of
        // three ports taken, the entries are COM1 and COM3.
        const int number = static_cast<int>(k) + 1;
        if (uses[k].taken())
            table.m_skipped.push_back({number, paths[k], uses[k].text()});
        else
            table.m_entries.push_back({number, paths[k]});
    }
    return table;
}

PortTable PortTable::fromEnvironment(const SystemRoots& roots) {
    if (const char* list = std::getenv("ZD6AX_PORTS")) return fromList(list);
    return fromSystem(roots);
}

// The index is a position among the entries, not a COM number: with COM1 and COM3 listed, index 1
// gives "COM3".
std::string PortTable::nameAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return {};
    return portName(m_entries[static_cast<size_t>(index)].number);
}

// No number stands in both lists, so the order of the two searches does not affect the result.
std::optional<std::string> PortTable::pathOf(int number) const {
    for (const Entry& entry : m_entries)
        if (entry.number == number) return entry.path;
    for (const Skipped& port : m_skipped)
        if (port.number == number) return port.path;
    return std::nullopt;
}

std::string PortTable::Skipped::text() const { return portName(number) + " " + path + ": " + reason; }

std::string PortTable::describe() const {
    std::string text;
    for (const Entry& entry : m_entries) {
        if (!text.empty()) text += ", ";
        (text += portName(entry.number) + "=") += entry.path;
    }
    return text.empty() ? "(no ports)" : text;
}
