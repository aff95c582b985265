#include <QCoreApplication>
#include <gtest/gtest.h>

// The control posts its interrupts and idle reads to the event loop, so the
// tests run with an application object on their own thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
