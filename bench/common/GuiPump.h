#pragma once

// For bench programs that run the desktop program's code on a GUI thread. Header-only:
// only programs that link Qt include it.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace bench {

// Runs the GUI thread's event loop until a flag is set, as the program's own loop would:
// blocked while no event is pending. A loop that spun here (processEvents with a time
// limit never waits) took a CPU of its own, and the reply's I/O thread, when put on that
// CPU, waited for the spinning thread's time slice: the figure then trebled. until()
// throws the given text after 10 s.
class GuiPump {
public:
    GuiPump()
    {
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, [this] { late_ = true; });
    }

    void until(const bool& flag, const char* lateText)
    {
        late_ = false;
        deadline_.start(10000);
        while (!flag && !late_)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        deadline_.stop();
        if (!flag)
            throw std::runtime_error(lateText);
    }

private:
    QTimer deadline_;
    bool late_ = false;
};

// The main of such a program: offscreen, and with the program's folders in a scratch
// folder named after it, so that a benchmark run never touches the user's settings or
// log; then bench::main.
inline int offscreenGuiMain(int argc, char** argv, const std::string& program)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string scratch = "/tmp/" + program + ".XXXXXX";
    if (!mkdtemp(scratch.data()))
        return 1;
    setenv("VL_LOCALAPPDATA", (scratch + "/local").c_str(), 1);
    setenv("VL_PROGRAMDATA", (scratch + "/programdata").c_str(), 1);
    QApplication qtApp(argc, argv);
    const int result = main(argc, argv);
    boost::filesystem::remove_all(scratch);
    return result;
}

} // namespace bench
