#include <QCoreApplication>
#include <gtest/gtest.h>

// main() for tests of the Qt-based core libraries: they need an application
// object (codecs, timers, file watchers) but no display.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
