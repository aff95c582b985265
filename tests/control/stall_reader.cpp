// A client of the serial control that a test can stop and continue from
// outside (SIGSTOP, SIGCONT) while it reads pins and takes interrupts: the
// process kept off the line for a while, as a loaded machine, a debugger or
// a job-control stop does it.
//
//   stall_reader READS LINGER_MS
//
// Opens COM1 of ZD6AX_PORTS at 9600 bit/s, reads pins READS times, then
// keeps taking interrupts for LINGER_MS and prints
// "reads=<n> failed=<n> irqs=<n>". The control's deadlines run on a clock
// slowed ten times, so that a module process a loaded machine holds up
// still answers in time, while a stop of 400 ms is still 40 ms to the
// control: twice the gap that ends a frame on a silent line.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "control/serial_control.h"
#include "tests/support/stretched_clock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: stall_reader READS LINGER_MS\n");
        return 2;
    }
    const int reads = std::atoi(argv[1]);
    const int lingerMs = std::atoi(argv[2]);

    SerialControl control(std::make_unique<StretchedClock>(10));
    int irqs = 0;
    control.setOnIRQ([&] { ++irqs; });
    control.setPortNumber(1);
    control.setBaudRate("9600");
    control.setPortOpen(true);
    if (!control.PortOpen()) {
        std::fprintf(stderr, "stall_reader: COM1 did not open\n");
        return 1;
    }
    std::printf("OPEN\n");
    std::fflush(stdout);

    int failed = 0;
    for (int n = 0; n < reads; ++n) {
        if (control.SendCommand(18, static_cast<uint8_t>(n % 12)) == 0) ++failed;
        QCoreApplication::processEvents();
    }
    QElapsedTimer linger;
    linger.start();
    while (linger.elapsed() < lingerMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("reads=%d failed=%d irqs=%d\n", reads, failed, irqs);
    return 0;
}
