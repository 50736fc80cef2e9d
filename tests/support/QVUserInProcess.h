#pragma once

// The client program QVUser run in the test's own process, offscreen, with
// the calls subsystem installed as main() installs it, against the
// stand-in PBX: the stand-in started on free ports with a fixture file and
// a journal of its own per test, the client's well-known ports moved to
// it, a fake system tray (offscreen there is none; the test plays a
// desktop that has one), and a script on a second thread that works the
// stand-in's control channel and the program through queued calls
// (QVUserProgramThread.h). The program is ended when the script ends,
// however it ends.
//
// The test target defines QV_PBX_PROGRAM (the stand-in's executable) and
// QVUSER_DICTIONARY_DIR (the folder of the program's translations) and
// links qvuser_calls, pbx_launcher and qv_test_support.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CallsServices.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "GenericTrayHandler.h"
#include "QVUserProgram.h"
#include "QVUserProgramThread.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"

#ifndef QV_PBX_PROGRAM
#error "the test target defines QV_PBX_PROGRAM, the stand-in PBX's executable"
#endif
#ifndef QVUSER_DICTIONARY_DIR
#error "the test target defines QVUSER_DICTIONARY_DIR, the folder of the client's translations"
#endif

// The current test's journal file in its temporary folder.
inline std::string StandInJournalPath()
{
    return std::string(std::getenv("QV_TEST_TMP")) + "/" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".journal";
}

// The client library finds the system controller, the file manager and
// the client gate on their well-known ports, moved to the stand-in here
// (for this process) or in a child's environment.
inline void UseStandIn(const Stand_In_Pbx& pbx)
{
    setenv("QV_APP_PORT_0", std::to_string(pbx.port(AT_SC)).c_str(), 1);
    setenv("QV_APP_PORT_17", std::to_string(pbx.port(AT_FILE_MANAGER)).c_str(), 1);
    setenv("QV_APP_PORT_20", std::to_string(pbx.port(AT_CLIENT_GATE)).c_str(), 1);
}

inline std::vector<std::string> StandInEnvironment(const Stand_In_Pbx& pbx)
{
    return {"QV_APP_PORT_0=" + std::to_string(pbx.port(AT_SC)),
            "QV_APP_PORT_17=" + std::to_string(pbx.port(AT_FILE_MANAGER)),
            "QV_APP_PORT_20=" + std::to_string(pbx.port(AT_CLIENT_GATE))};
}

// The stand-in of one test, started with the fixture file, its journal
// in the test's folder, and this process's client pointed at it.
class TTestStandIn final
{
public:
    explicit TTestStandIn(const std::string& fixture, std::string journal = StandInJournalPath())
        : Pbx({QV_PBX_PROGRAM, fixture, std::move(journal)})
    {
        UseStandIn(Pbx);
    }
    TTestStandIn(const TTestStandIn&) = delete;
    TTestStandIn& operator=(const TTestStandIn&) = delete;

    Stand_In_Pbx Pbx;
};

// The journal's lines holding the text, and how many there are.
inline std::vector<std::string> JournalLines(const Stand_In_Pbx& pbx, const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : pbx.journal())
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

inline size_t JournalCount(const Stand_In_Pbx& pbx, const std::string& text)
{
    return JournalLines(pbx, text).size();
}

// Program thread: the window's after-log-on sequence ended (KM_LOGIN armed
// its connection check). The window shows before that, while the directory
// fills.
inline bool LogOnSequenceEnded(const TUserMainForm& form)
{
    const auto* check = form.findChild<QTimer*>(QStringLiteral("ConnectionCheckTimer"));
    return check != nullptr && check->isActive();
}

// Script thread: the main window shows its logged-in page, the log-on
// sequence ended.
inline bool LoggedIn()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               return form != nullptr && form->isVisible() && form->CurrentPage() == pgLoggedIn &&
                      LogOnSequenceEnded(*form);
           })
        .value_or(false);
}

// How many colours a picture has, and how many of its pixels are not of
// its commonest colour (the background).
struct TPictureColours
{
    size_t Colours = 0;
    int Marked = 0;
};

inline TPictureColours CountColours(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);
    return {counts.size(), image.width() * image.height() - most};
}

// A picture is blank when one colour covers nearly all of it.
inline bool NotBlank(const QImage& image)
{
    if (image.isNull())
        return false;
    const TPictureColours colours = CountColours(image);
    const int total = image.width() * image.height();
    return colours.Colours >= 3 && total - colours.Marked < total * 98 / 100;
}

// Program thread only: grabs the widget into folder/name (PNG) for a look
// and tells whether the picture shows something.
inline bool GrabNotBlank(QWidget* widget, const std::string& folder, const std::string& name)
{
    if (widget == nullptr)
        return false;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    const QImage image = widget->grab().toImage();
    std::cout << "picture: " << path << std::endl;
    return image.save(QString::fromStdString(path), "PNG") && NotBlank(image);
}

// argc/argv over words that live as long as the object.
struct TCommandLine
{
    std::vector<std::string> Words;
    std::vector<char*> Argv;
    int Argc = 0;
    explicit TCommandLine(std::vector<std::string> words) : Words(std::move(words))
    {
        for (std::string& w : Words)
            Argv.push_back(w.data());
        Argc = static_cast<int>(Argv.size());
        Argv.push_back(nullptr);
    }
};

// alice of the fixtures logs on to the stand-in from the command line,
// with more words after.
inline std::vector<std::string> AliceLogsOn(const std::vector<std::string>& more = {})
{
    std::vector<std::string> words = {"QVUser", "u=127.0.0.1", "n=alice", "p=wonderland"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

struct TQVUserRun
{
    std::vector<std::string> Words = AliceLogsOn();
    // The calls subsystem, as main() installs it.
    bool InstallCalls = true;
    // On the program's thread once the application exists, before the
    // program starts (hooks that need the application); may be empty.
    std::function<void()> Prepare;
    // On the script thread; the program exits when it returns.
    std::function<void()> Script;
};

// Runs the program to its end and gives its exit code.
inline int RunQVUserInProcess(const TQVUserRun& run)
{
    TCommandLine commandLine(run.Words);
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    TFakeTrayIconBackend::TRecord tray;
    SetTrayIconBackendMaker([&tray] { return std::make_unique<TFakeTrayIconBackend>(tray); });
    if (run.InstallCalls)
        InstallCallsModule();
    if (run.Prepare)
        run.Prepare();
    std::thread thread([&run] {
        const TExitProgramAtEnd exitAtEnd;
        if (run.Script)
            run.Script();
    });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    thread.join();
    SetTrayIconBackendMaker({});
    return exitCode;
}
