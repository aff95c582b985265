#include <gtest/gtest.h>

#include <QApplication>

// GUI tests need a QApplication for their whole run. They never need a
// screen: without a platform given, they run offscreen (also while CTest
// lists them).
int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
