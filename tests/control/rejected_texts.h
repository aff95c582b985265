#pragma once

#include <string>
#include <vector>

#include "control/port_table.h"

// The table's refused entries as the trace words them, for matching.
inline std::vector<std::string> rejectedTexts(const PortTable& table) {
    std::vector<std::string> texts;
    for (const PortTable::Rejected& entry : table.rejected()) texts.push_back(entry.text());
    return texts;
}
