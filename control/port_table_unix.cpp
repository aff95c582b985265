/*
 * Numbers the serial ports Qt finds by sorted position, so one appearing or vanishing can renumber
 * those after it.
 */
#include "control/port_table.h"

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>

PortTable PortTable::fromSystem() {
    PortTable table;
    table.m_source = "system";
    std::vector<std::string> paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths.push_back(QFile::encodeName(info.systemLocation()).toStdString());
    // Byte order, not numeric: /dev/ttyS10 gets a lower number than /dev/ttyS2.
    std::sort(paths.begin(), paths.end());
    for (size_t k = 0; k < paths.size() && k < static_cast<size_t>(MaxNumber); ++k)
        table.m_entries.push_back({static_cast<int>(k) + 1, paths[k]});
    return table;
}
