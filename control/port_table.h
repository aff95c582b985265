#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/system_roots.h"

// The ports the control offers, as "COM<n>" names over device paths.
//
// From ZD6AX_PORTS (comma-separated; blanks around entries ignored):
//   COM<n>=<path>  claims number n (1 to 255); a second claim of the same
//                  number, or an entry without a number or a path, is rejected;
//   <path>         a bare path takes the lowest number that no explicit entry
//                  of the list claims and no earlier bare path took, so
//                  "/a,COM1=/b,/c" gives COM1=/b, COM2=/a, COM3=/c.
// Every path must be absolute: it is opened exactly as written, never looked
// up under /dev, so a relative one is rejected. A device listed a second
// time, under the same name or another (a link to it), is rejected as "the
// same device as" the entry that listed it first. A backslash takes the next
// character as it is: "\," is a comma inside a path, "\\" a backslash, "\ " a
// blank that is kept at either end. The path's bytes are kept unchanged, in
// whatever encoding they came.
// An empty ZD6AX_PORTS offers no port at all. Without ZD6AX_PORTS the table
// lists the system's serial ports: on Unix sorted by device path, COM1
// upwards; on Windows under their own names (COM7 is \\.\COM7).
// Entries are kept in order of their numbers.
//
// Of the system's ports, the machine's console and every port that another
// process holds open are skipped (control/port_facts.h): a scan never sends
// a frame into a login or another program's line. A skipped port keeps its
// number, so the others are numbered the same whoever holds it, and its path
// is still found by number: an open of it is refused as busy.
//
// What counts as an absolute path, and where a backslash escapes, depends on
// the system (control/device_name.h): on Windows a path is a device name like
// \\.\COM7, and a backslash escapes only a comma or a blank.
class PortTable {
public:
    struct Entry {
        int number = 0;
        std::string path;
    };

    static constexpr int MaxNumber = 255;

    static PortTable fromList(std::string_view list);
    // The system's serial ports (port_table_<system>.cpp), as `roots` show them.
    static PortTable fromSystem(const SystemRoots& roots = {});
    // The system's ports at these device paths: sorted, numbered from COM1,
    // the taken ones skipped.
    static PortTable fromDevices(std::vector<std::string> paths, const SystemRoots& roots);
    // Ports by the names Windows gives them: "COM7" is COM7 at \\.\COM7; a
    // name of another form, or a number taken twice, is rejected.
    static PortTable fromPortNames(const std::vector<std::string>& names);
    // ZD6AX_PORTS when it is set (even empty), the system's ports otherwise.
    static PortTable fromEnvironment(const SystemRoots& roots = {});

    size_t size() const { return m_entries.size(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    // "COM3" for the k-th entry; "" for an index outside the table.
    std::string nameAt(int index) const;
    // The path of a listed or a skipped port.
    std::optional<std::string> pathOf(int number) const;

    // A port of the system that the table does not list, and why.
    struct Skipped {
        int number = 0;
        std::string path;
        std::string reason;  // "the machine's console", "in use by pid 812 (agetty)"
        // "COM1 /dev/ttyS0: the machine's console"
        std::string text() const;
    };
    const std::vector<Skipped>& skipped() const { return m_skipped; }

    // An entry of ZD6AX_PORTS (or a port of the system) that was not taken:
    // as written, and why.
    struct Rejected {
        std::string entry;   // "pts/3"
        std::string reason;  // "not an absolute path"
        // "pts/3: not an absolute path"
        std::string text() const { return entry + ": " + reason; }
    };
    // Those entries in the order written, for the trace and for tarvolin-cli,
    // which tells its user.
    const std::vector<Rejected>& rejected() const { return m_rejected; }
    // "ZD6AX_PORTS" or "system".
    const std::string& source() const { return m_source; }
    // "COM1=/dev/pts/3, COM2=/dev/pts/5" for the trace.
    std::string describe() const;

private:
    std::vector<Entry> m_entries;
    std::vector<Rejected> m_rejected;
    std::vector<Skipped> m_skipped;
    std::string m_source;
};
