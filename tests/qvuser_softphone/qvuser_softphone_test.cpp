// The client program run in this process, offscreen, on ALSA's null
// device, logged on to the stand-in PBX, binds to the internal softphone:
// it writes the user's configuration file, loads the softphone engine and
// starts it with the log-on password, and the engine registers at
// kamailio on loopback with Digest authentication as the login name; the
// bound device turns active once it has registered. Unbinding
// un-registers and ends the engine's threads. A second instance of the
// program of the same desktop user, in a process of its own, cannot have
// the softphone while the first holds it, and loads nothing. A password
// kamailio refuses leaves the softphone without an active device.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Baresip.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "ChildProcess.h"
#include "ClientState.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "Kamailio.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "QVUserProcess.h"
#include "ReadTextFile.h"
#include "SessionBase.h"
#include "SessionEnvironment.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "SoftPhone.h"
#include "TsharkCapture.h"
#include "UserMain.h"
#include "UserPreferences.h"

namespace
{
namespace fs = std::filesystem;

// Program thread only.
TBoundState* Bound()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Bound() : nullptr;
}

QString StatusText()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               auto* label = form ? form->findChild<QLabel*>(QStringLiteral("BoundDeviceStateText")) : nullptr;
               return label ? label->text() : QString();
           })
        .value_or(QString());
}

bool Active()
{
    return OnProgramThread([] { return Bound() != nullptr && Bound()->IsBoundDeviceActive(); }).value_or(false);
}

// Program thread only: an open popup with the text.
bool PopupShown(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text() == text)
                return true;
    return false;
}

// The names of this process's threads besides the main thread.
std::multiset<std::string> ThreadNames()
{
    std::multiset<std::string> names;
    const std::string self = std::to_string(getpid());
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
        {
            if (entry->d_name[0] == '.' || self == entry->d_name)
                continue;
            names.insert(ReadTextFile(std::string("/proc/self/task/") + entry->d_name + "/comm"));
        }
        closedir(tasks);
    }
    return names;
}

bool MapsEngine(pid_t pid)
{
    return ReadTextFile("/proc/" + std::to_string(pid) + "/maps").find("libKPH7.so") != std::string::npos;
}

struct TPorts
{
    unsigned Registrar = FreeUdpPorts(1);
    unsigned EngineSip = FreeUdpPorts(1);
    unsigned EngineRtp = FreeUdpPorts(8);
};

// alice, with the softphone's contact among her devices (its display is
// the engine's contact string), and carol for the second instance.
std::string WriteFixture(const std::string& dir, const TPorts& ports)
{
    const std::string path = dir + "/softphone.ini";
    std::ofstream(path) << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n"
                           "[update]\naccept = 2.0.23\n[gate]\nsystem = 1\n"
                           "[user alice]\npassword = wonderland\nid = 101\nfirst = Alice\nlast = Archer\n"
                           "extension = 201\nsip = alice@pbx.test\nprofile = Standard\ngroup = 1\n"
                           "[user carol]\npassword = switchboard\nid = 102\nfirst = Carol\nlast = Cole\n"
                           "extension = 202\nsip = carol@pbx.test\nprofile = Standard\ngroup = 1\n"
                           "[device sip:alice@127.0.0.1:"
                        << ports.EngineSip
                        << " Kovrin Windows Softphone]\nid = 301\nuser = alice\n"
                           "[group Sales]\nid = 1\n"
                           "[location Head office]\nid = 501\ntimezone = Europe/Berlin\ndefault = yes\n"
                           "[profile Standard]\nid = 701\n";
    return path;
}

// The user's configuration file, where the program writes it.
std::string ConfigPath()
{
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Kovrin/Temp/alice.softphone.cfg";
}

// The keys the program does not write: the registrar's port, the engine's
// own ports, and registration through the proxy.
void SeedConfig(const TPorts& ports)
{
    fs::create_directories(fs::path(ConfigPath()).parent_path());
    std::ofstream(ConfigPath()) << "[SIP_CONFIG]\nPROXY_PORT=" << ports.Registrar << "\nPHONE_SIP_PORT=" << ports.EngineSip
                                << "\nRTP_START_PORT=" << ports.EngineRtp
                                << "\nREGISTER_W_PROXY=Yes\nBACKUP_PROXY_ADDR=\nDISPLAY_NAME=Alice\n";
}

// The file as Python's configparser reads it: "section.key=value" lines.
std::string ParsedConfig(const std::string& dir)
{
    const std::string out = dir + "/parsed.txt";
    const std::string command = "python3 -c 'import configparser,sys\n"
                                "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                                "c.read(sys.argv[1])\n"
                                "for s in c.sections():\n"
                                "  for k,v in c.items(s): print(s+\".\"+k+\"=\"+v)' '" +
                                ConfigPath() + "' > '" + out + "' 2>&1";
    return std::system(command.c_str()) == 0 ? ReadTextFile(out) : "configparser failed: " + ReadTextFile(out);
}

std::string WorkDir()
{
    const std::string dir = std::string(std::getenv("QV_TEST_TMP")) + "/" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
}

// The registrar's SIP on the wire: frame, method, status, Digest user name,
// Expires header and the contact's expires.
std::vector<std::vector<std::string>> SipRows(TsharkCapture& capture)
{
    std::vector<std::vector<std::string>> rows = capture.Rows();
    for (auto& row : rows)
    {
        row.resize(6);
        std::string& user = row[3];
        user.erase(std::remove(user.begin(), user.end(), '"'), user.end());
    }
    return rows;
}

std::string Dump(const std::vector<std::vector<std::string>>& rows)
{
    std::string text;
    for (const auto& row : rows)
    {
        for (const std::string& cell : row)
            text += cell + "|";
        text += "\n";
    }
    return text;
}

bool Skip(std::string& why)
{
    if (!ProgramInstalled("kamailio") || !ProgramInstalled("kamcmd"))
        why = "kamailio is not installed";
    else if (!ProgramInstalled("python3"))
        why = "python3 is not installed";
    return !why.empty();
}

} // namespace

TEST(QVUserSoftphone, BindingRegistersTheEngineUnbindingUnregistersAndASecondInstanceGetsNone)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    const std::string dir = WorkDir();
    TPorts ports;
    Kamailio registrar(dir, ports.Registrar, "alice", "wonderland");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);
    const std::string port = std::to_string(ports.Registrar);
    TsharkCapture capture({"udp port " + port, "-d udp.port==" + port + ",sip",
                           "-e frame.number -e sip.Method -e sip.Status-Code -e sip.auth.username -e sip.Expires"
                           " -e sip.contact.expires",
                           '|'},
                          400, 300);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        const std::multiset<std::string> before = ThreadNames();
        const std::optional<int> bound = OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000);
        ASSERT_TRUE(bound.has_value()) << "the bind did not return";
        ASSERT_EQ(*bound, 0) << registrar.Log();
        EXPECT_TRUE(MapsEngine(getpid()));
        // The threads the start brought: the engine's.
        std::multiset<std::string> engine = ThreadNames();
        for (const std::string& name : before)
            if (auto found = engine.find(name); found != engine.end())
                engine.erase(found);
        EXPECT_FALSE(engine.empty()) << "no engine threads";

        // The file: the five keys written, the seeded ones kept, no password.
        const std::string parsed = ParsedConfig(dir);
        for (const std::string& line :
             {std::string("NET_CONFIG.IP_ADDR=127.0.0.1\n"), std::string("SIP_CONFIG.DEVICE_ID=alice\n"),
              std::string("SIP_CONFIG.PROXY_ADDR=127.0.0.1\n"), std::string("SIP_CONFIG.PAGE_SERVER_ADDR=\n"),
              std::string("AUDIO_INFO.CODEC=0\n"), "SIP_CONFIG.PROXY_PORT=" + port + "\n",
              "SIP_CONFIG.PHONE_SIP_PORT=" + std::to_string(ports.EngineSip) + "\n",
              std::string("SIP_CONFIG.REGISTER_W_PROXY=Yes\n")})
            EXPECT_NE(parsed.find(line), std::string::npos) << line << "in\n" << parsed;
        EXPECT_EQ(ReadTextFile(ConfigPath()).find("wonderland"), std::string::npos);

        // Registered: the bound device is active and the status line says so.
        EXPECT_TRUE(Eventually([] { return Active(); }, 60)) << registrar.Log();
        EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("Softphone"); }))
            << StatusText().toStdString();
        EXPECT_TRUE(OnProgramThread([] {
                        return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-Softphone.png");
                    }).value_or(false))
            << "the window is blank";
        const std::string location = registrar.Location();
        EXPECT_NE(location.find("sip:alice@127.0.0.1:" + std::to_string(ports.EngineSip)), std::string::npos)
            << location;

        // A second instance of the desktop user, logged on as carol, binds
        // to the softphone at its log-on: refused, nothing loaded.
        const std::vector<std::string> channels = {"client_state", "connection", "ui_notify"};
        const fs::path secondWork = PrepareQVUserFolder("qvuser_second", QV_QVUSER_PROGRAM, channels);
        const fs::path secondLog = secondWork / "debug.log";
        const auto writtenAt = fs::last_write_time(ConfigPath());
        {
            QVUserProcess second(secondWork, {"u=127.0.0.1", "n=carol", "p=switchboard", "b=Internal", "new"},
                                 StandInEnvironment(standIn.Pbx));
            ASSERT_TRUE(second.started());
            // The binding of the command line is tried while the state
            // loads, before the log-on is announced.
            EXPECT_TRUE(Eventually([&] {
                const std::string log = ReadTextFile(secondLog);
                return log.find("carol: UI_Notification(KM_LOGIN)") != std::string::npos &&
                       log.find("KM_BIND_CHANGED(") != std::string::npos;
            }, 90)) << ReadTextFile(secondLog);
            EXPECT_FALSE(MapsEngine(second.pid()));
            EXPECT_EQ(fs::last_write_time(ConfigPath()), writtenAt) << "the second instance wrote the file";
            kill(second.pid(), SIGTERM);
            second.wait(30);
        }
        // The first goes on.
        EXPECT_TRUE(Active());
        EXPECT_TRUE(MapsEngine(getpid()));

        // Unbinding un-registers and ends the engine's threads.
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
        EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("Bind to..."); }));
        EXPECT_TRUE(Eventually([&] {
            const std::multiset<std::string> now = ThreadNames();
            return std::none_of(engine.begin(), engine.end(),
                                [&](const std::string& name) { return now.count(name) > before.count(name); });
        }, 30)) << "engine threads left";
        const std::string after = registrar.Location();
        EXPECT_EQ(after.find("sip:alice@"), std::string::npos) << after;
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    capture.Stop();
    const auto rows = SipRows(capture);
    if (!capture.Capturing())
        return; // tshark may not capture here: the registrar's log stands
    // REGISTER, 401, REGISTER with Digest as alice, 200; then the
    // un-registration (Expires: 0) and its answer.
    size_t step = 0;
    bool unregistered = false;
    for (const auto& row : rows)
    {
        const std::string& method = row[1];
        const std::string& status = row[2];
        if (step == 0 && method == "REGISTER" && row[3].empty())
            step = 1;
        else if (step == 1 && status == "401")
            step = 2;
        else if (step == 2 && method == "REGISTER" && row[3] == "alice")
            step = 3;
        else if (step == 3 && status == "200")
            step = 4;
        else if (step == 4 && method == "REGISTER" && (row[4] == "0" || row[5] == "0"))
            unregistered = true;
    }
    EXPECT_EQ(step, 4u) << Dump(rows);
    EXPECT_TRUE(unregistered) << Dump(rows);
}

TEST(QVUserSoftphone, APasswordTheRegistrarRefusesLeavesNoActiveDevice)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    const std::string dir = WorkDir();
    TPorts ports;
    Kamailio registrar(dir, ports.Registrar, "alice", "not-the-log-on-password");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        const std::optional<int> bound = OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000);
        ASSERT_TRUE(bound.has_value()) << "the bind did not return";
        const QString failed = QStringLiteral("QVOR Softphone SIP registration failed");
        // As the engine reports it: a failed start, or a registration
        // result that leaves the bound softphone inactive.
        EXPECT_TRUE(Eventually([&] {
            return OnProgramThread([&] {
                       return PopupShown(failed) ||
                              (Bound()->Kind() == bkSoftphone && Bound()->Activity() == daInactive);
                   })
                .value_or(false);
        }, 150)) << registrar.Log();
        EXPECT_FALSE(Active());
        OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000);
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    EXPECT_GE(registrar.Requests("REGISTER").size(), 2u) << registrar.Log();
}

namespace
{
// sipp on loopback, its own port; the shell's first line is its process
// number, which sipp takes over. Ends by itself after its one call or its
// time-out; stopped by its pid when the test ends first.
class Sipp
{
public:
    Sipp(const std::string& dir, const std::string& name, const std::string& arguments)
    {
        if (!ProgramInstalled("sipp"))
            return;
        const std::string folder = dir + "/" + name;
        fs::create_directories(folder);
        process_ = std::make_unique<ChildProcess>("echo $$; cd '" + folder + "' && exec sipp " + arguments +
                                                  " -m 1 -nostdin -recv_timeout 60000 -timeout 90 -trace_msg"
                                                  " -message_file sipp.log > sipp.out 2>&1");
        pid_ = atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        log_ = folder + "/sipp.log";
    }
    ~Sipp()
    {
        if (pid_ > 0 && !ended_)
            kill(pid_, SIGTERM);
        if (process_)
            process_->Wait();
    }
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // Its exit status once it ended by itself (0: the call went as its
    // scenario says).
    int Wait()
    {
        ended_ = true;
        return process_ ? process_->Wait() : -1;
    }
    std::string Log() const { return ReadTextFile(log_); }

private:
    std::unique_ptr<ChildProcess> process_;
    pid_t pid_ = 0;
    bool ended_ = false;
    std::string log_;
};

// Program thread only: the voice sessions' states, in list order.
std::vector<int> VoiceStates()
{
    std::vector<int> states;
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr)
        return states;
    TSessionList& list = calls->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->GetKind() == skVoice)
            states.push_back(list.GetItem(i)->GetState());
    return states;
}

std::vector<int> VoiceStatesNow()
{
    return OnProgramThread([] { return VoiceStates(); }).value_or(std::vector<int>{-1});
}

// A test of calls with sipp: alice's registrar on loopback (its running
// checked by the test), the stand-in PBX and the engine's seeded ports.
struct TSippCallRig
{
    TSippCallRig() { SeedConfig(Ports); }

    const std::string Dir = WorkDir();
    const TPorts Ports;
    Kamailio Registrar{Dir, Ports.Registrar, "alice", "wonderland"};
    const TTestStandIn StandIn{WriteFixture(Dir, Ports)};
};

bool SkipWithoutSipp(std::string& why)
{
    if (!ProgramInstalled("sipp"))
        why = "sipp is not installed";
    return !why.empty();
}

// Program run's script: logged on, bound to the softphone and registered
// at the registrar; a fatal failure otherwise.
void BindRegistered(const Kamailio& registrar)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    ASSERT_EQ(OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000).value_or(-1), 0)
        << registrar.Log();
    ASSERT_TRUE(Eventually([] { return Active(); }, 60)) << registrar.Log();
}

// Program thread only: the command on the first voice session.
bool CommandFirstCall(TSessionCmd command)
{
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr)
        return false;
    TSessionList& list = calls->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->GetKind() == skVoice)
            return list.ExecuteCommand(*list.GetItem(i), command);
    return false;
}
} // namespace

// Bound to the softphone and registered at kamailio: a call placed from the
// client reaches sipp's callee through kamailio, rings and is connected in
// the session area, and the client's hang-up ends it with a BYE; then sipp
// calls the user through kamailio: the incoming call rings in the session
// area, Answer connects it, and the far end's BYE ends the row.
TEST(QVUserSoftphone, CallsPlacedAndAnsweredThroughTheRegistrarAreSessionRows)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();
    const unsigned calleePort = FreeUdpPorts(1);
    const unsigned callerPort = FreeUdpPorts(1);
    const unsigned sippMedia = FreeUdpPorts(4);

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;

        // Out: to sipp's callee, an address on loopback.
        {
            Sipp callee(
                rig.Dir, "callee",
                (std::string("-sf '") + QV_SCENARIOS + "/callee_held.xml' -i 127.0.0.1 -p ") +
                    std::to_string(calleePort) + " -mp " + std::to_string(sippMedia));
            const std::string target = "127.0.0.1:" + std::to_string(calleePort);
            ASSERT_TRUE(OnProgramThread([&] {
                            return InstalledCallsServices()->CurrentPhoneStub().MakeCall(
                                QString::fromStdString(target), GetNullGroupId(), 0);
                        }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
                << callee.Log() << rig.Registrar.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneConnected.png");
                        }).value_or(false));
            // The phone key "5" goes to the engine as one DTMF digit; two
            // characters are no key.
            EXPECT_TRUE(OnProgramThread([] {
                            return InstalledCallsServices()->CurrentPhoneStub().ExecutePhoneFunction(
                                1, QStringLiteral("5"));
                        }).value_or(false));
            EXPECT_FALSE(OnProgramThread([] {
                             return InstalledCallsServices()->CurrentPhoneStub().ExecutePhoneFunction(
                                 1, QStringLiteral("55"));
                         }).value_or(true));
            // Held and retrieved: each a re-INVITE the callee answers.
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Hold); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssHolding}; }, 60))
                << callee.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneHeld.png");
                        }).value_or(false));
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Retrieve); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
                << callee.Log();
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Disc); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow().empty(); }, 60)) << callee.Log();
            EXPECT_EQ(callee.Wait(), 0) << callee.Log();
            const std::string log = callee.Log();
            EXPECT_NE(log.find("INVITE sip:"), std::string::npos) << log;
            EXPECT_NE(log.find("BYE sip:"), std::string::npos) << log;
        }

        // In: sipp's caller calls alice at the registrar.
        {
            Sipp caller(
                rig.Dir, "caller",
                (std::string("-sf '") + QV_SCENARIOS + "/caller_through_proxy.xml' 127.0.0.1:") +
                    std::to_string(rig.Ports.Registrar) + " -s alice -i 127.0.0.1 -p " +
                    std::to_string(callerPort) + " -mp " + std::to_string(sippMedia + 2) +
                    " -key engine 127.0.0.1:" + std::to_string(rig.Ports.EngineSip));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssRinging}; }, 60))
                << caller.Log() << rig.Registrar.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneRinging.png");
                        }).value_or(false));
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Answer); }).value_or(false));
            // Answered; the caller hangs up a second later.
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow().empty(); }, 60)) << caller.Log();
            EXPECT_EQ(caller.Wait(), 0) << caller.Log();
            const std::string log = caller.Log();
            EXPECT_NE(log.find("SIP/2.0 200"), std::string::npos) << log;
        }
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

namespace
{
TSessionList* Sessions()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Sessions() : nullptr;
}

// The first session's state text ("Ringing", "Connected", "On Hold") and
// how many sessions there are.
struct TRowView
{
    int Count = -1;
    QString State;
    double Elapsed = 0; // seconds since the session's start
};

TRowView FirstRow()
{
    return OnProgramThread([] {
               TRowView view;
               if (TSessionList* list = Sessions())
               {
                   view.Count = list->GetCount();
                   if (TSession* first = list->GetItem(0))
                   {
                       view.State = first->GetStateText();
                       if (first->GetStartTime() != 0)
                           view.Elapsed = (SessionEnvironment().Now() - first->GetStartTime()) * 86400.0;
                   }
               }
               return view;
           })
        .value_or(TRowView());
}

bool FirstRowIs(const char* state)
{
    const TRowView view = FirstRow();
    return view.Count == 1 && view.State == QLatin1String(state);
}

// Program thread only: a visible top-level window by its name.
QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

// An action that opens a modal dialog is triggered after the queued call
// returned (the dialog runs its own loop on the program's thread).
bool TriggerLater(const char* action)
{
    return OnProgramThread([action] {
               QAction* act = MainForm()->Action(QString::fromLatin1(action));
               if (!act->isEnabled())
                   return false;
               QTimer::singleShot(0, act, &QAction::trigger);
               return true;
           })
        .value_or(false);
}

// Selects the first session in the user's frame and triggers the action,
// as its tool button does.
bool TriggerOnFirstSession(const char* action)
{
    return OnProgramThread([action] {
               TUserMainForm* form = MainForm();
               TSessionList* list = Sessions();
               if (form == nullptr || list == nullptr || list->GetItem(0) == nullptr)
                   return false;
               form->UserSessionsFrame()->Refresh();
               form->UserSessionsFrame()->SelectSession(list->GetItem(0));
               form->UpdateActions();
               QAction* act = form->Action(QString::fromLatin1(action));
               if (!act->isEnabled())
                   return false;
               act->trigger();
               return true;
           })
        .value_or(false);
}

// Types the address into the open dialog and presses its Call button.
bool DialogCall(const char* dialog, const std::string& address)
{
    return OnProgramThread([dialog, address] {
               QWidget* form = Window(dialog);
               if (form == nullptr)
                   return false;
               auto* box = form->findChild<QComboBox*>(QStringLiteral("cbAddress"));
               auto* call = form->findChild<QPushButton*>(QStringLiteral("bCall"));
               box->lineEdit()->selectAll();
               box->lineEdit()->insert(QString::fromStdString(address));
               if (!call->isEnabled())
                   return false;
               QTimer::singleShot(0, call, &QPushButton::click);
               return true;
           })
        .value_or(false);
}

bool PopupStarting(const QString& start)
{
    return OnProgramThread([start] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
                       if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text().startsWith(start))
                           return true;
               return false;
           })
        .value_or(false);
}

bool GrabWindow(const std::string& picture)
{
    return OnProgramThread([picture] { return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, picture); })
        .value_or(false);
}

// Sound as 16-bit samples at a rate.
struct TSound
{
    std::vector<int16_t> Samples;
    double Rate = 8000;
};

// Raw 16-bit little-endian samples, interleaved; the first channel.
TSound RawSound(const std::string& bytes, double rate, size_t channels)
{
    TSound sound;
    sound.Rate = rate;
    for (size_t i = 0; i + 2 * channels <= bytes.size(); i += 2 * channels)
        sound.Samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                     (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return sound;
}

// A WAV file of 16-bit samples; its first channel.
TSound WavSound(const std::string& path)
{
    const std::string bytes = ReadTextFile(path);
    TSound sound;
    const auto word = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return value;
    };
    unsigned channels = 1;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        const size_t size = word(at + 4, 4);
        if (id == "fmt " && at + 24 <= bytes.size())
        {
            channels = std::max(1u, static_cast<unsigned>(word(at + 10, 2)));
            sound.Rate = word(at + 12, 4);
        }
        else if (id == "data")
        {
            for (size_t i = at + 8; i + 2 * channels <= std::min(bytes.size(), at + 8 + size); i += 2 * channels)
                sound.Samples.push_back(static_cast<int16_t>(word(i, 2)));
            break;
        }
        at += 8 + size + (size % 2);
    }
    return sound;
}

// The tenths of a second of the sound in which the tone of the frequency
// carries at least half of the power (Goertzel's filter on each window).
int ToneTenths(const TSound& sound, double hz)
{
    const size_t window = static_cast<size_t>(sound.Rate / 10);
    int tenths = 0;
    for (size_t start = 0; window > 0 && start + window <= sound.Samples.size(); start += window)
    {
        const double coefficient = 2 * std::cos(2 * M_PI * hz / sound.Rate);
        double s1 = 0, s2 = 0, energy = 0;
        for (size_t i = start; i < start + window; ++i)
        {
            const double x = sound.Samples[i];
            energy += x * x;
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double tone = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / static_cast<double>(window);
        // A window of near silence carries no tone.
        tenths += energy > 1e4 * static_cast<double>(window) && tone > energy / 2;
    }
    return tenths;
}

// SIP and RTP between the engine, kamailio and baresip as tshark dissects
// them, a row a packet.
struct TWireRow
{
    double Time = 0;
    unsigned From = 0, To = 0;
    std::string Method, Status, CSeqMethod, Seq, Type, Ssrc, Timestamp, Event, Address, MediaPort;
};

std::vector<TWireRow> WireRows(TsharkCapture& capture)
{
    std::vector<TWireRow> rows;
    for (auto cells : capture.Rows())
    {
        if (cells.size() < 3)
            continue;
        cells.resize(15);
        TWireRow row;
        row.Time = std::stod(cells[0]);
        row.From = static_cast<unsigned>(std::stoul(cells[1]));
        row.To = static_cast<unsigned>(std::stoul(cells[2]));
        row.Method = cells[3];
        row.Status = cells[4];
        row.CSeqMethod = cells[5];
        row.Seq = cells[6];
        row.Type = cells[7];
        row.Ssrc = cells[8];
        row.Timestamp = cells[9];
        row.Event = cells[10];
        row.Address = cells[11];
        row.MediaPort = cells[12];
        rows.push_back(row);
    }
    return rows;
}

std::string WireText(const std::vector<TWireRow>& rows)
{
    std::string text;
    for (const TWireRow& r : rows)
        if (r.Seq.empty())
            text += std::to_string(r.Time) + " " + std::to_string(r.From) + "->" + std::to_string(r.To) + " " +
                    r.Method + r.Status + " " + r.CSeqMethod + " c=" + r.Address + " m=" + r.MediaPort + "\n";
    return text;
}

// The RTP of one direction in a span of time: voice packets of one
// payload type, one SSRC, sequence numbers rising by one, timestamps by
// 160 and about 20 ms apart; and the telephone events among them.
void ExpectStream(const std::vector<TWireRow>& rows, const std::string& name, double from, double to,
                  const std::function<bool(const TWireRow&)>& direction, size_t least, size_t* events = nullptr)
{
    std::vector<const TWireRow*> all, voice;
    for (const TWireRow& r : rows)
        if (!r.Seq.empty() && r.Time > from && r.Time < to && direction(r) &&
            (r.Type == "0" || r.Type == "8" || r.Type == "101"))
        {
            all.push_back(&r);
            if (r.Type != "101")
                voice.push_back(&r);
        }
    ASSERT_GE(voice.size(), least) << name;
    std::set<std::string> ssrcs, types;
    int gaps = 0, irregular = 0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        ssrcs.insert(all[i]->Ssrc);
        if (i > 0)
            gaps += (std::stoul(all[i - 1]->Seq) + 1) % 65536 != std::stoul(all[i]->Seq);
    }
    std::vector<double> spacing;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        types.insert(voice[i]->Type);
        if (i > 0)
        {
            spacing.push_back(voice[i]->Time - voice[i - 1]->Time);
            irregular += std::stoul(voice[i]->Timestamp) - std::stoul(voice[i - 1]->Timestamp) != 160;
        }
    }
    std::sort(spacing.begin(), spacing.end());
    EXPECT_EQ(ssrcs.size(), 1u) << name;
    EXPECT_EQ(types, std::set<std::string>{"0"}) << name << ": PCMU, the codec both ends chose";
    EXPECT_EQ(gaps, 0) << name << ": sequence numbers";
    // Two steps at most: where a key's events took the voice's place.
    EXPECT_LE(irregular, 2) << name << ": timestamps";
    EXPECT_NEAR(spacing[spacing.size() / 2], 0.020, 0.004) << name;
    if (events != nullptr)
        for (const TWireRow* r : all)
            *events += r->Type == "101" && r->Event == "5";
}
} // namespace

// baresip registered at kamailio as bob (number 250), a second user of the registrar,
// answers when told, sends a 700 Hz tone and records what it hears; the
// program plays into a file and captures a 1 kHz tone from one. The user
// calls bob from the voice-call action's dialog: a row ringing, then
// connected once bob accepts; the tone goes both ways; the key "5" goes as RFC 2833
// events; the tool bar holds (a re-INVITE with the hold address, "On
// Hold"), retrieves and hangs up (BYE). Then bob calls the user: the
// incoming-call popup and a ringing row, Answer from the row connects it
// with sound both ways, and bob's BYE ends the row. tshark sees each step.
TEST(QVUserSoftphone, CallsWithAFarEndThroughTheRegistrarCarryTonesBothWays)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    if (!ProgramInstalled("baresip"))
        GTEST_SKIP() << "baresip is not installed";
    const std::string dir = WorkDir();
    TPorts ports;
    const unsigned bobSip = Baresip::FreeSipPort();
    const unsigned bobRtp = FreeUdpPorts(4);
    const unsigned bobControl = FreeTcpPort();

    // The program's sound: capture from a file of a 1 kHz tone (a minute
    // of 16-bit samples at 8 kHz), playback into a file.
    const std::string tone = dir + "/tone-1000.raw";
    {
        std::ofstream out(tone, std::ios::binary);
        for (int i = 0; i < 8000 * 60; ++i)
        {
            const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
            out.put(static_cast<char>(sample & 0xff)).put(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    const std::string playback = dir + "/playback.raw";
    const std::string alsa = dir + "/alsa-files.conf";
    std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.!default { type asym\n"
                           "  playback.pcm { type file slave.pcm \"null\" file \""
                        << playback
                        << "\" format \"raw\" }\n"
                           "  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                        << tone << "\" format \"raw\" } }\n";
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);

    Kamailio registrar(dir, ports.Registrar, {{"alice", "wonderland"}, {"250", "builder"}});
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const std::string recordings = dir + "/recordings";
    fs::create_directories(recordings);
    Baresip::Options options;
    options.registrar_port = ports.Registrar;
    options.password = "builder";
    options.record_dir = recordings;
    options.control_port = bobControl;
    options.rtp_ports = 4;
    // No tone the program plays itself comes near it.
    options.tone_hz = 700;
    options.answer_at_once = false;
    Baresip bob(dir, bobSip, bobRtp, "250", QV_ALSA_NULL_CONFIG, 240, options);
    ASSERT_TRUE(bob.Running()) << bob.Output();
    ASSERT_TRUE(Eventually([&] { return registrar.Location().find("AoR: 250\n") != std::string::npos; }, 60))
        << registrar.Location() << bob.Output();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);

    std::string filter = "udp and (port " + std::to_string(ports.Registrar) + " or port " +
                         std::to_string(ports.EngineSip) + " or port " + std::to_string(bobSip) + " or portrange " +
                         std::to_string(ports.EngineRtp) + "-" + std::to_string(ports.EngineRtp + 7) +
                         " or portrange " + std::to_string(bobRtp) + "-" + std::to_string(bobRtp + 3) + ")";
    std::string decode = "-E occurrence=f";
    for (unsigned port : {ports.Registrar, ports.EngineSip, bobSip})
        decode += " -d udp.port==" + std::to_string(port) + ",sip";
    for (unsigned port = 0; port < 8; ++port)
        decode += " -d udp.port==" + std::to_string(ports.EngineRtp + port) + ",rtp";
    for (unsigned port = 0; port < 4; ++port)
        decode += " -d udp.port==" + std::to_string(bobRtp + port) + ",rtp";
    TsharkCapture capture({filter, decode,
                           "-e frame.time_relative -e udp.srcport -e udp.dstport -e sip.Method -e sip.Status-Code"
                           " -e sip.CSeq.method -e rtp.seq -e rtp.p_type -e rtp.ssrc -e rtp.timestamp"
                           " -e rtpevent.event_id -e sdp.connection_info.address -e sdp.media.port",
                           '|'},
                          40000, 300);

    // Marks on tshark's clock are not ours: the calls' spans come from the
    // wire itself below.
    // The program plays two channels of 16-bit samples at 8 kHz.
    const size_t tenthBytes = 8000 * 2 * 2 / 10;
    std::string playedOut, playedIn;
    TQVUserRun run;
    run.Script = [&] {
        // The tones each way are what this call checks: the echo canceller
        // (which has tests of its own) stays off, as it would take the
        // program's steady tone during the far end's for echo now and then.
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        EXPECT_TRUE(OnProgramThread([] {
                        TClientState::Instance().UserPreferences().Softphone().AEC = false;
                        return true;
                    }).value_or(false));
        BindRegistered(registrar);
        if (testing::Test::HasFatalFailure())
            return;

        // Out: bob's number in the voice-call action's dialog.
        ASSERT_TRUE(TriggerLater("actVoiceCall")) << "voice calls are not enabled";
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return Window("DialDialog") != nullptr; })
                                               .value_or(false); }))
            << "no dial dialog";
        ASSERT_TRUE(DialogCall("DialDialog", "250"));
        // It rings until bob accepts.
        ASSERT_TRUE(Eventually([] { return FirstRowIs("Ringing"); }, 60))
            << FirstRow().State.toStdString() << bob.Output() << registrar.Log();
        EXPECT_TRUE(GrabWindow("UserMainForm-SoftphoneFarEndRingsOut.png"));
        const std::string accepted = bob.Command("accept");
        EXPECT_NE(accepted.find("\"ok\":true"), std::string::npos) << accepted;
        ASSERT_TRUE(Eventually([] { return FirstRowIs("Connected"); }, 60))
            << FirstRow().State.toStdString() << bob.Output() << registrar.Log();
        EXPECT_TRUE(GrabWindow("UserMainForm-SoftphoneFarEndConnected.png"));
        // Two seconds of sound each way, while the row's duration runs.
        const double connectedFor = FirstRow().Elapsed;
        const size_t played = ReadTextFile(playback).size();
        EXPECT_TRUE(Eventually([&] { return ReadTextFile(playback).size() >= played + 20 * tenthBytes; }, 60))
            << "the far end's sound is not played";
        EXPECT_GT(FirstRow().Elapsed, connectedFor + 1.0) << "the duration stands still";
        // Each stream the program opens starts the file afresh: what it
        // played of this call is read now.
        playedOut = ReadTextFile(playback);
        EXPECT_TRUE(OnProgramThread([] {
                        return InstalledCallsServices()->CurrentPhoneStub().ExecutePhoneFunction(1, QStringLiteral("5"));
                    }).value_or(false));
        ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "hold is not enabled";
        EXPECT_TRUE(Eventually([] { return FirstRowIs("On Hold"); }, 60)) << FirstRow().State.toStdString();
        EXPECT_TRUE(GrabWindow("UserMainForm-SoftphoneFarEndHeld.png"));
        ASSERT_TRUE(TriggerOnFirstSession("actHoldRetrieve")) << "retrieve is not enabled";
        EXPECT_TRUE(Eventually([] { return FirstRowIs("Connected"); }, 60)) << FirstRow().State.toStdString();
        const size_t retrieved = ReadTextFile(playback).size();
        EXPECT_TRUE(Eventually([&] { return ReadTextFile(playback).size() >= retrieved + 10 * tenthBytes; }, 60));
        ASSERT_TRUE(TriggerOnFirstSession("actKill"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60)) << bob.Output();

        // In: bob calls alice at the registrar.
        const std::string dialled =
            bob.Command("dial", "sip:alice@127.0.0.1:" + std::to_string(ports.Registrar));
        EXPECT_NE(dialled.find("\"ok\":true"), std::string::npos) << dialled;
        EXPECT_TRUE(Eventually([] { return FirstRowIs("Ringing"); }, 60))
            << FirstRow().State.toStdString() << bob.Output() << registrar.Log();
        EXPECT_TRUE(Eventually([] { return PopupStarting(QStringLiteral("Incoming call from ")); }))
            << "no incoming-call popup";
        EXPECT_TRUE(GrabWindow("UserMainForm-SoftphoneFarEndRinging.png"));
        ASSERT_TRUE(TriggerOnFirstSession("actConnect")) << "answer is not enabled";
        EXPECT_TRUE(Eventually([] { return FirstRowIs("Connected"); }, 60)) << FirstRow().State.toStdString();
        const size_t answered = ReadTextFile(playback).size();
        EXPECT_TRUE(Eventually([&] { return ReadTextFile(playback).size() >= answered + 20 * tenthBytes; }, 60));
        playedIn = ReadTextFile(playback);
        const std::string hungUp = bob.Command("hangup");
        EXPECT_NE(hungUp.find("\"ok\":true"), std::string::npos) << hungUp;
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60)) << bob.Output();
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    bob.Stop();
    const std::string said = bob.Output();

    // The sound: the far end heard the program's tone, the program played
    // the far end's (a second of each at least).
    std::vector<std::string> heard;
    for (const auto& entry : fs::directory_iterator(recordings))
        if (entry.path().filename().string().find("-dec.wav") != std::string::npos)
            heard.push_back(entry.path().string());
    std::sort(heard.begin(), heard.end());
    EXPECT_FALSE(heard.empty()) << "baresip recorded nothing\n" << said;
    int farHeard = 0;
    for (const std::string& path : heard)
        farHeard += ToneTenths(WavSound(path), 1000);
    EXPECT_GE(farHeard, 20) << "the far end did not hear the program's tone";
    EXPECT_GE(ToneTenths(RawSound(playedOut, 8000, 2), 700), 15) << "the program did not play the far end's tone";
    EXPECT_GE(ToneTenths(RawSound(playedIn, 8000, 2), 700), 15) << "the program did not play the far end's tone";

    if (!ProgramInstalled("tshark"))
        return; // the sound and the rows stand
    ASSERT_TRUE(capture.Capturing()) << "tshark cannot capture on lo here";
    capture.Stop();
    const std::vector<TWireRow> rows = WireRows(capture);
    const std::string text = WireText(rows);
    std::cout << "wire: " << rows.size() << " packets" << std::endl;
    const unsigned engine = ports.EngineSip, proxy = ports.Registrar;
    const auto engineRtp = [&](unsigned port) { return port >= ports.EngineRtp && port < ports.EngineRtp + 8; };
    const auto bobsRtp = [&](unsigned port) { return port >= bobRtp && port < bobRtp + 4; };

    // The signalling of each call as the engine sees it, in order; INVITEs
    // that carry the hold address are marked.
    std::vector<std::string> steps;
    std::vector<double> answeredAt, byeAt;
    double heldAt = -1, resumedAt = -1;
    bool relayed = false;
    for (const TWireRow& r : rows)
    {
        if (!r.Seq.empty())
            continue;
        relayed = relayed || (r.From == proxy && r.To == bobSip && r.Method == "INVITE");
        if (r.From != engine && r.To != engine)
            continue;
        if (r.Status == "100" || r.Method == "REGISTER" || r.CSeqMethod == "REGISTER" || r.CSeqMethod == "SUBSCRIBE" ||
            r.CSeqMethod == "OPTIONS" || r.CSeqMethod == "NOTIFY" || r.CSeqMethod == "PUBLISH")
            continue;
        std::string step = (r.From == engine ? "out " : "in ") + r.Method + r.Status + " " + r.CSeqMethod;
        if (r.Method == "INVITE" && r.Address == "0.0.0.0")
        {
            step += " hold";
            heldAt = heldAt < 0 ? r.Time : heldAt;
        }
        // The answer to the INVITE after the hold's: the retrieve's.
        if (heldAt >= 0 && resumedAt < 0 && r.Status == "200" && r.CSeqMethod == "INVITE" &&
            steps.size() >= 2 && steps.back() == "out INVITE INVITE")
            resumedAt = r.Time;
        if (r.Status == "200" && r.CSeqMethod == "INVITE" && !r.MediaPort.empty())
            step += " sdp";
        if (steps.empty() || steps.back() != step)
            steps.push_back(step);
        if (r.Status == "200" && r.CSeqMethod == "INVITE" && answeredAt.size() == byeAt.size())
            answeredAt.push_back(r.Time);
        if (r.Method == "BYE")
            byeAt.push_back(r.Time);
    }
    const std::vector<std::string> expected = {
        // Placed: rings, answered with SDP, acknowledged; held, retrieved,
        // hung up.
        "out INVITE INVITE", "in 180 INVITE", "in 200 INVITE sdp", "out ACK ACK",
        "out INVITE INVITE hold", "in 200 INVITE sdp", "out ACK ACK", "out INVITE INVITE", "in 200 INVITE sdp",
        "out ACK ACK", "out BYE BYE", "in 200 BYE",
        // Answered: the far end's INVITE rings, is answered with SDP and
        // acknowledged, and the far end hangs up.
        "in INVITE INVITE", "out 180 INVITE", "out 200 INVITE sdp", "in ACK ACK", "in BYE BYE", "out 200 BYE"};
    EXPECT_EQ(steps, expected) << text;
    EXPECT_TRUE(relayed) << "kamailio did not relay the call to baresip\n" << text;
    ASSERT_EQ(answeredAt.size(), 2u) << text;
    ASSERT_EQ(byeAt.size(), 2u) << text;

    ASSERT_GT(heldAt, answeredAt[0]) << text;
    ASSERT_GT(resumedAt, heldAt) << text;
    ASSERT_GT(byeAt[0], resumedAt) << text;

    // The media of each call, each way: the placed call until its hold
    // (two seconds at least) and from its retrieve on (a second; the
    // engine starts a new RTP session there, with a new SSRC), the
    // answered call whole.
    const auto out = [&](const TWireRow& r) { return engineRtp(r.From) && bobsRtp(r.To); };
    const auto in = [&](const TWireRow& r) { return bobsRtp(r.From) && engineRtp(r.To); };
    size_t events = 0;
    ExpectStream(rows, "placed call, engine to baresip", answeredAt[0], heldAt, out, 80, &events);
    ExpectStream(rows, "placed call, baresip to engine", answeredAt[0], heldAt, in, 80);
    ExpectStream(rows, "retrieved call, engine to baresip", resumedAt, byeAt[0], out, 30);
    ExpectStream(rows, "retrieved call, baresip to engine", resumedAt, byeAt[0], in, 30);
    ExpectStream(rows, "answered call, engine to baresip", answeredAt[1], byeAt[1], out, 80);
    ExpectStream(rows, "answered call, baresip to engine", answeredAt[1], byeAt[1], in, 80);
    // The key: a few event packets of one event, 5.
    EXPECT_GE(events, 3u);
}

// sipp calls the user through kamailio; while the call rings, the user
// transfers it from its row with the transfer dialog: the engine
// redirects it (302 with 301 as the Contact), the caller acknowledges, and
// the row goes.
TEST(QVUserSoftphone, ARingingCallTransferredFromItsRowIsRedirected)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();
    const unsigned callerPort = FreeUdpPorts(1);
    const unsigned sippMedia = FreeUdpPorts(4);

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;
        Sipp caller(rig.Dir, "caller",
                    (std::string("-sf '") + QV_SCENARIOS + "/caller_redirected.xml' 127.0.0.1:") +
                        std::to_string(rig.Ports.Registrar) + " -s alice -i 127.0.0.1 -p " +
                        std::to_string(callerPort) + " -mp " + std::to_string(sippMedia));
        ASSERT_TRUE(Eventually([] { return FirstRowIs("Ringing"); }, 60)) << caller.Log() << rig.Registrar.Log();
        ASSERT_TRUE(OnProgramThread([] {
                        TUserMainForm* form = MainForm();
                        form->UserSessionsFrame()->Refresh();
                        form->UserSessionsFrame()->SelectSession(Sessions()->GetItem(0));
                        form->UpdateActions();
                        return true;
                    }).value_or(false));
        ASSERT_TRUE(TriggerLater("actTransferCall")) << "transfer is not enabled on the ringing row";
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return Window("TransferToDialog") != nullptr; })
                                               .value_or(false); }))
            << "no transfer dialog";
        ASSERT_TRUE(DialogCall("TransferToDialog", "301"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60)) << caller.Log();
        EXPECT_EQ(caller.Wait(), 0) << caller.Log();
        const std::string log = caller.Log();
        EXPECT_NE(log.find("SIP/2.0 302"), std::string::npos) << log;
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// A call to sipp's callee through kamailio, plain RTP: the user asks for
// encryption from the row; the engine's re-INVITE offers encrypted media,
// the callee refuses it (488), the user is told "This destination does
// not support encryption", and the call goes on until the user hangs up.
TEST(QVUserSoftphone, EncryptionTheFarEndRefusesIsReportedAndTheCallGoesOn)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();
    const unsigned calleePort = FreeUdpPorts(1);
    const unsigned sippMedia = FreeUdpPorts(4);

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;
        Sipp callee(rig.Dir, "callee",
                    (std::string("-sf '") + QV_SCENARIOS +
                     "/callee_refuses_encryption.xml' -i 127.0.0.1 -p ") +
                        std::to_string(calleePort) + " -mp " + std::to_string(sippMedia));
        const std::string target = "127.0.0.1:" + std::to_string(calleePort);
        ASSERT_TRUE(OnProgramThread([&] {
                        return InstalledCallsServices()->CurrentPhoneStub().MakeCall(QString::fromStdString(target),
                                                                                      GetNullGroupId(), 0);
                    }).value_or(false));
        ASSERT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
            << callee.Log();
        EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Encryption); }).value_or(false));
        const QString refused = QStringLiteral("This destination does not support encryption");
        EXPECT_TRUE(Eventually([&] { return OnProgramThread([&] { return PopupShown(refused); }).value_or(false); },
                               60))
            << callee.Log();
        EXPECT_EQ(VoiceStatesNow(), std::vector<int>{ssConnected});
        EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Disc); }).value_or(false));
        EXPECT_TRUE(Eventually([] { return VoiceStatesNow().empty(); }, 60)) << callee.Log();
        EXPECT_EQ(callee.Wait(), 0) << callee.Log();
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

namespace
{
// Program thread only: each voice session's conference identifier, in
// list order (null for one not in a conference).
std::vector<TGUID> ConferenceIds()
{
    std::vector<TGUID> ids;
    if (TSessionList* list = Sessions())
        for (int i = 0; i < list->GetCount(); ++i)
            if (auto* session = dynamic_cast<TSessionBase*>(list->GetItem(i)); session && session->GetKind() == skVoice)
                ids.push_back(session->GetConferenceGuid());
    return ids;
}

// Places a call to sipp's callee on loopback.
bool CallAddress(unsigned port)
{
    const QString target = QStringLiteral("127.0.0.1:%1").arg(port);
    return OnProgramThread([&] {
               return InstalledCallsServices()->CurrentPhoneStub().MakeCall(target, GetNullGroupId(), 0);
           })
        .value_or(false);
}

Ksp_Ty_LineState EngineLineState(int line)
{
    return OnProgramThread([line] {
               IPC_SoftPhone_UI::UI_To_SoftPhone* engine = TSoftPhone::Instance().Engine();
               return engine != nullptr ? engine->GetLineState(static_cast<ESL_UINT8>(line)) : KSP_LS_ERROR;
           })
        .value_or(KSP_LS_ERROR);
}

// The engine's lines and the request waiting for a hold, for a failure's
// message.
std::string LinesText()
{
    std::string text = "lines";
    for (int line = 1; line <= 4; ++line)
        text += " " + std::to_string(EngineLineState(line));
    const auto pending = OnProgramThread([] { return TSoftPhone::Instance().PendingAction(); });
    if (pending && pending->Active)
        text += "; waiting on line " + std::to_string(pending->WaitLine) + ": action " +
                std::to_string(pending->Action) + " on line " + std::to_string(pending->Line);
    text += "; rows";
    for (int state : VoiceStatesNow())
        text += " " + std::to_string(state);
    return text + "\n";
}

// Two sipp callees on loopback, each with its scenario (from scenarios/)
// and four media ports of its own: sipp takes audio, video and their RTCP
// from its first.
struct TTwoCallees
{
    TTwoCallees(const std::string& dir, const std::string& firstScenario, const std::string& secondScenario)
        : First(dir, "first", Arguments(firstScenario, FirstPort, Media)),
          Second(dir, "second", Arguments(secondScenario, SecondPort, Media + 4))
    {
    }
    static std::string Arguments(const std::string& scenario, unsigned port, unsigned media)
    {
        return std::string("-sf '") + QV_SCENARIOS + "/" + scenario + "' -i 127.0.0.1 -p " +
               std::to_string(port) + " -mp " + std::to_string(media);
    }

    const unsigned FirstPort = FreeUdpPorts(1);
    const unsigned SecondPort = FreeUdpPorts(1);
    const unsigned Media = FreeUdpPorts(8);
    Sipp First;
    Sipp Second;
};
} // namespace

// A number the engine cannot put in a request (a letter outside ASCII)
// dialled from the dial dialog: "Invalid address: ..." and the line free
// again, no row. Then two calls to sipp's callees on loopback: the
// second holds the first; the phone panel's conference key joins both in
// one conference (one identifier on both rows, both connected); the mute
// and do-not-disturb keys follow the engine's state; the tool bar hangs up
// each.
TEST(QVUserSoftphone, AnInvalidAddressIsReportedAndTwoCallsJoinAConference)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;

        // The invalid address.
        ASSERT_TRUE(TriggerLater("actVoiceCall")) << "voice calls are not enabled";
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return Window("DialDialog") != nullptr; })
                                               .value_or(false); }))
            << "no dial dialog";
        ASSERT_TRUE(DialogCall("DialDialog", "Zo\xc3\xab"));
        const QString invalid = QStringLiteral("Invalid address: Zo\u00eb");
        EXPECT_TRUE(Eventually([&] { return OnProgramThread([&] { return PopupShown(invalid); }).value_or(false); },
                               60));
        EXPECT_TRUE(Eventually([] { return EngineLineState(1) == KSP_LS_IDLE; }, 30)) << EngineLineState(1);
        EXPECT_EQ(FirstRow().Count, 0);
        EXPECT_TRUE(rig.Registrar.Requests("INVITE").empty()) << rig.Registrar.Log();

        TTwoCallees callees(rig.Dir, "callee_conferenced.xml", "callee_conferenced.xml");
        Sipp& first = callees.First;
        Sipp& second = callees.Second;
        ASSERT_TRUE(CallAddress(callees.FirstPort));
        ASSERT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
            << first.Log();
        // The second call holds the first before it is placed.
        ASSERT_TRUE(CallAddress(callees.SecondPort));
        ASSERT_TRUE(Eventually([] {
            std::vector<int> states = VoiceStatesNow();
            std::sort(states.begin(), states.end());
            std::vector<int> expected{ssConnected, ssHolding};
            std::sort(expected.begin(), expected.end());
            return states == expected;
        }, 60)) << LinesText() << first.Log() << second.Log();
        EXPECT_TRUE(OnProgramThread([] {
                        const std::vector<TGUID> ids = ConferenceIds();
                        return ids.size() == 2 && IsNullGuid(ids[0]) && IsNullGuid(ids[1]);
                    }).value_or(false));

        // The conference key, as the panel shows it: enabled with two calls.
        ASSERT_TRUE(OnProgramThread([] {
                        TUserMainForm* form = MainForm();
                        form->UpdateActions();
                        QAction* key = form->Action(QStringLiteral("actPhoneStubConference"));
                        if (!key->isEnabled())
                            return false;
                        key->trigger();
                        return true;
                    }).value_or(false))
            << "the conference key is not enabled";
        EXPECT_TRUE(Eventually([] { return TSoftPhone::Instance().ConferenceLineCount() == 2; }, 60))
            << first.Log() << second.Log();
        EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected, ssConnected}; }, 60));
        const std::vector<TGUID> ids = OnProgramThread([] { return ConferenceIds(); }).value_or(std::vector<TGUID>());
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_FALSE(IsNullGuid(ids[0]));
        EXPECT_TRUE(SameGuid(ids[0], ids[1])) << "the rows are in different conferences";
        EXPECT_TRUE(
            OnProgramThread([&] { return SameGuid(TSoftPhone::Instance().ConferenceId(), ids[0]); }).value_or(false));
        EXPECT_TRUE(GrabWindow("UserMainForm-SoftphoneConference.png"));

        // The mute and do-not-disturb keys: each turns the engine's state
        // on and off, and the key shows what the engine reports.
        for (const char* key : {"actPhoneStubMute", "actPhoneStubDND"})
            for (const bool on : {true, false})
            {
                ASSERT_TRUE(OnProgramThread([key] {
                                QAction* action = MainForm()->Action(QString::fromLatin1(key));
                                if (!action->isEnabled())
                                    return false;
                                action->trigger();
                                return true;
                            }).value_or(false))
                    << key << " is not enabled";
                EXPECT_TRUE(Eventually([key, on] {
                    return OnProgramThread([key, on] {
                               TSoftPhoneState state;
                               TSoftPhone::Instance().GetState(state);
                               const bool engine = key == std::string("actPhoneStubMute") ? state.Mute : state.DND;
                               return engine == on &&
                                      MainForm()->Action(QString::fromLatin1(key))->isChecked() == on;
                           })
                        .value_or(false);
                }, 30)) << key << (on ? " on" : " off");
            }

        // Each row hung up from the tool bar.
        ASSERT_TRUE(TriggerOnFirstSession("actKill"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 1; }, 60));
        ASSERT_TRUE(TriggerOnFirstSession("actKill"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60));
        EXPECT_EQ(first.Wait(), 0) << first.Log();
        EXPECT_EQ(second.Wait(), 0) << second.Log();
        // The first call: placed, held for the second, taken off hold into
        // the conference.
        const std::string log = first.Log();
        size_t invites = 0;
        for (size_t at = log.find("\nINVITE sip:"); at != std::string::npos; at = log.find("\nINVITE sip:", at + 1))
            ++invites;
        EXPECT_EQ(invites, 3u) << log;
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// A call to sipp's callee on loopback, transferred from its row with the
// transfer dialog: the engine holds it, refers the callee to 301
// (202 Accepted) and hangs up; the row goes.
TEST(QVUserSoftphone, AConnectedCallTransferredFromItsRowIsReferred)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();
    const unsigned calleePort = FreeUdpPorts(1);
    const unsigned sippMedia = FreeUdpPorts(4);

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;
        Sipp callee(
            rig.Dir, "callee",
            (std::string("-sf '") + QV_SCENARIOS + "/callee_transferred.xml' -i 127.0.0.1 -p ") +
                std::to_string(calleePort) + " -mp " + std::to_string(sippMedia));
        ASSERT_TRUE(CallAddress(calleePort));
        ASSERT_TRUE(Eventually([] { return FirstRowIs("Connected"); }, 60)) << callee.Log();
        ASSERT_TRUE(OnProgramThread([] {
                        TUserMainForm* form = MainForm();
                        form->UserSessionsFrame()->Refresh();
                        form->UserSessionsFrame()->SelectSession(Sessions()->GetItem(0));
                        form->UpdateActions();
                        return true;
                    }).value_or(false));
        ASSERT_TRUE(TriggerLater("actTransferCall")) << "transfer is not enabled on the connected row";
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return Window("TransferToDialog") != nullptr; })
                                               .value_or(false); }))
            << "no transfer dialog";
        ASSERT_TRUE(DialogCall("TransferToDialog", "301"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60)) << callee.Log();
        EXPECT_EQ(callee.Wait(), 0) << callee.Log();
        const std::string log = callee.Log();
        const size_t refer = log.find("REFER sip:");
        ASSERT_NE(refer, std::string::npos) << log;
        const size_t referTo = log.find("Refer-To:", refer);
        ASSERT_NE(referTo, std::string::npos) << log;
        EXPECT_NE(log.substr(referTo, log.find('\n', referTo) - referTo).find("sip:301@"), std::string::npos) << log;
        EXPECT_NE(log.find("SIP/2.0 202 Accepted"), std::string::npos) << log;
        EXPECT_NE(log.find("BYE sip:", refer), std::string::npos) << log;
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// Two calls to sipp's callees on loopback, the first held for the second;
// the held callee hangs up: its row goes, its line is free again, and the
// call the user talks on stays connected (no hold asked of it).
TEST(QVUserSoftphone, AHeldCallTheFarEndHangsUpLeavesTheTalkingCallAlone)
{
    std::string why;
    if (Skip(why) || SkipWithoutSipp(why))
        GTEST_SKIP() << why;
    const TSippCallRig rig;
    ASSERT_TRUE(rig.Registrar.Running()) << rig.Registrar.Log();

    TQVUserRun run;
    run.Script = [&] {
        BindRegistered(rig.Registrar);
        if (testing::Test::HasFatalFailure())
            return;
        TTwoCallees callees(rig.Dir, "callee_held_hangs_up.xml", "callee_conferenced.xml");
        Sipp& first = callees.First;
        Sipp& second = callees.Second;
        ASSERT_TRUE(CallAddress(callees.FirstPort));
        ASSERT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
            << first.Log();
        ASSERT_TRUE(CallAddress(callees.SecondPort));
        // The first callee hangs up a moment after its hold.
        EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60)
                    && first.Wait() == 0)
            << LinesText() << first.Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(VoiceStatesNow(), std::vector<int>{ssConnected}) << LinesText();
        EXPECT_EQ(EngineLineState(1), KSP_LS_IDLE) << LinesText();
        EXPECT_EQ(EngineLineState(2), KSP_LS_CONNECTED) << LinesText();
        ASSERT_TRUE(TriggerOnFirstSession("actKill"));
        EXPECT_TRUE(Eventually([] { return FirstRow().Count == 0; }, 60));
        EXPECT_EQ(second.Wait(), 0) << second.Log();
        const std::string log = second.Log();
        EXPECT_EQ(log.find("\nINVITE sip:", log.find("\nINVITE sip:") + 1), std::string::npos)
            << "the talking call was re-invited\n" << log;
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
