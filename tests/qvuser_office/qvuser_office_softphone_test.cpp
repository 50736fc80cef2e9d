// The main job's softphone side, as scripts/run.sh sets it up: kamailio
// with the office's configuration (peers/pbx/fixtures/office/kamailio.cfg)
// as the registrar and proxy, baresip registered there as the tone line
// 250, the office fixture with alice's softphone among her contacts and
// the ports of the run in her softphone file. The client program, in this
// process (offscreen, its sound into a file), binds to the softphone,
// dials 250 from the dial dialog, the tone line answers, and its tone is
// played.

#include <gtest/gtest.h>

#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Baresip.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "QVUserInProcess.h"
#include "ReadTextFile.h"
#include "SessionBase.h"
#include "SessionEnvironment.h"
#include "SessionList.h"
#include "Stand_In_Pbx.h"
#include "UdpPortHeld.h"
#include "UserMain.h"

namespace
{
namespace fs = std::filesystem;

std::string WorkDir()
{
    const std::string dir = std::string(std::getenv("QV_TEST_TMP")) + "/office-softphone";
    fs::create_directories(dir);
    return dir;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// kamailio on the office's configuration, filled in as run.sh does;
// stopped by its process number.
class OfficeRegistrar
{
public:
    OfficeRegistrar(const std::string& dir, unsigned port) : log_(dir + "/kamailio.log")
    {
        const std::string config = dir + "/kamailio.cfg";
        std::string text = FileText(std::string(QV_OFFICE_DIR) + "/kamailio.cfg");
        text = Replaced(text, "@ADDRESS@", "127.0.0.1:" + std::to_string(port));
        text = Replaced(text, "@ALICE_PASSWORD@", "wonderland");
        text = Replaced(text, "@TONE_PASSWORD@", "sine");
        std::ofstream(config) << text;
        process_ = std::make_unique<ChildProcess>("echo $$; exec kamailio -DD -E -f '" + config + "' -P '" + dir +
                                                  "/kamailio.pid' -Y '" + dir + "' > '" + log_ + "' 2>&1");
        pid_ = std::atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        running_ = pid_ > 0 && WaitUdpPortHeld(port);
    }
    ~OfficeRegistrar()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        process_->Wait();
    }
    OfficeRegistrar(const OfficeRegistrar&) = delete;
    OfficeRegistrar& operator=(const OfficeRegistrar&) = delete;

    bool Running() const { return running_; }
    std::string Log() const { return ReadTextFile(log_); }

private:
    std::string log_;
    std::unique_ptr<ChildProcess> process_;
    int pid_ = 0;
    bool running_ = false;
};

// Program thread only.
TBoundState* Bound()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Bound() : nullptr;
}

bool Active()
{
    return OnProgramThread([] { return Bound() != nullptr && Bound()->IsBoundDeviceActive(); }).value_or(false);
}

// The first session's state text, "" without one.
QString FirstState()
{
    return OnProgramThread([] {
               TCallsServices* calls = InstalledCallsServices();
               TSession* first = calls != nullptr ? calls->Sessions().GetItem(0) : nullptr;
               return first != nullptr ? first->GetStateText() : QString();
           })
        .value_or(QString());
}

// Program thread only: a visible top-level window by its name.
QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

// Opens the dial dialog (its modal loop runs after the queued call).
bool OpenDialDialog()
{
    return OnProgramThread([] {
               QAction* act = MainForm()->Action(QStringLiteral("actVoiceCall"));
               if (!act->isEnabled())
                   return false;
               QTimer::singleShot(0, act, &QAction::trigger);
               return true;
           })
        .value_or(false);
}

// Types the number into the dial dialog and presses Call.
bool DialFromDialog(const QString& number)
{
    return OnProgramThread([number] {
               QWidget* form = Window("DialDialog");
               if (form == nullptr)
                   return false;
               auto* box = form->findChild<QComboBox*>(QStringLiteral("cbAddress"));
               auto* call = form->findChild<QPushButton*>(QStringLiteral("bCall"));
               box->lineEdit()->selectAll();
               box->lineEdit()->insert(number);
               if (!call->isEnabled())
                   return false;
               QTimer::singleShot(0, call, &QPushButton::click);
               return true;
           })
        .value_or(false);
}

} // namespace

TEST(QVUserOfficeSoftphone, TheToneLineAnswersACallFromTheSoftphoneWithATone)
{
    if (!ProgramInstalled("kamailio") || !ProgramInstalled("baresip"))
        GTEST_SKIP() << "kamailio or baresip is not installed";
    const std::string dir = WorkDir();
    const unsigned registrarPort = FreeUdpPorts(1);
    const unsigned phoneSip = FreeUdpPorts(1);
    const unsigned phoneRtp = FreeUdpPorts(8);
    const unsigned toneSip = Baresip::FreeSipPort();
    const unsigned toneRtp = FreeUdpPorts(2);

    // The program's sound: silence in, what it plays into a file.
    const std::string playback = dir + "/playback.raw";
    const std::string alsa = dir + "/alsa-files.conf";
    std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.!default { type asym\n"
                           "  playback.pcm { type file slave.pcm \"null\" file \""
                        << playback << "\" format \"raw\" }\n  capture.pcm \"null\" }\n";
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);

    OfficeRegistrar registrar(dir, registrarPort);
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    Baresip::Options options;
    options.registrar_port = registrarPort;
    options.password = "sine";
    Baresip tone(dir, toneSip, toneRtp, "250", QV_ALSA_NULL_CONFIG, 240, options);
    ASSERT_TRUE(tone.Running()) << tone.Output();
    ASSERT_TRUE(Eventually([&] { return tone.Output().find("200 OK") != std::string::npos; }, 60))
        << tone.Output() << registrar.Log();

    // The office with alice's softphone among her contacts, as run.sh
    // writes it, and the ports of the run in her softphone file.
    const std::string fixture = dir + "/office.ini";
    std::ofstream(fixture) << Replaced(FileText(std::string(QV_OFFICE_DIR) + "/office.ini"),
                                       "\nroot = areas\n",
                                       (std::string("\nroot = ") + QV_OFFICE_DIR + "/areas\n"))
                           << "\n[device sip:alice@127.0.0.1:" << phoneSip
                           << " Kovrin Windows Softphone]\nid = 302\nuser = alice\n";
    const std::string config = std::string(std::getenv("XDG_DATA_HOME")) + "/Kovrin/Temp/alice.softphone.cfg";
    fs::create_directories(fs::path(config).parent_path());
    std::ofstream(config) << "[SIP_CONFIG]\nPROXY_PORT=" << registrarPort << "\nPHONE_SIP_PORT=" << phoneSip
                          << "\nRTP_START_PORT=" << phoneRtp << "\nREGISTER_W_PROXY=Yes\nBACKUP_PROXY_ADDR=\n";
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, fixture, StandInJournalPath()});
    UseStandIn(pbx);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        ASSERT_EQ(OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000).value_or(-1), 0)
            << registrar.Log();
        ASSERT_TRUE(Eventually([] { return Active(); }, 60)) << "the softphone did not register\n" << registrar.Log();

        ASSERT_TRUE(OpenDialDialog()) << "voice calls are not enabled";
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return Window("DialDialog") != nullptr; })
                                               .value_or(false); }))
            << "no dial dialog";
        ASSERT_TRUE(DialFromDialog(QStringLiteral("250")));
        ASSERT_TRUE(Eventually([] { return FirstState() == QStringLiteral("Connected"); }, 60))
            << FirstState().toStdString() << "\n" << tone.Output() << registrar.Log();
        // A second of the tone line's sound (16-bit, two channels, 8 kHz).
        const size_t played = ReadTextFile(playback).size();
        EXPECT_TRUE(Eventually([&] { return ReadTextFile(playback).size() >= played + 8000 * 2 * 2; }, 60))
            << "the tone line's sound is not played";
        OnProgramThread([] {
            InstalledCallsServices()->Sessions().Clear();
            return true;
        });
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
