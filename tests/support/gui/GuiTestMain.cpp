// The main of the Qt test programs: an offscreen QApplication unless the caller chose
// a platform (a real-window run under Xvfb sets QT_QPA_PLATFORM=xcb).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lettrove"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
