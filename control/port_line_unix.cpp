/*
 * Supplies the port line as a QtSerialLine that the caller owns.
 */
#include "control/port_line.h"

#include "control/qt_serial_line.h"

std::unique_ptr<PortLine> makePortLine() { return std::make_unique<QtSerialLine>(); }
