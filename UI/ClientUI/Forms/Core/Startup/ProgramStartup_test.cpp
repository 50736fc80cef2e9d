/*
 * Runs start-up and shutdown against the fake client library and checks what happens in which
 * order. Trace lines, library calls and the test classes all write to the fake's one call log, so
 * a single comparison covers their relative order. The log-on and the main window are replaced by
 * classes that record being called; the log-on also creates a singleton, and the main window
 * queues the exit that ends the event loop.
 */
#include "ProgramStartup.h"

#include "testing/ClientLibraryTestSupport.h"
#include "DllException.h"
#include "LogonStep.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Lets singletons and captureless lambdas reach the fixture's library. The TProgramModules objects
// are locals of the test bodies, so their end hooks have run before TearDown sets this back to
// null.
TFakeClientLibrary* GLibrary = nullptr;

// Stands for the client connection: made during the log-on, its Done
// destroys the library's connection.
class TStandInConnection final : public TSingleton
{
    friend class TSingleton;
    TStandInConnection() = default;
    void Done() override
    {
        GLibrary->Log("CLC_Destroy");
        TSingleton::Done();
    }
};

// A model made by a module early in initialisation.
class TEarlyModel final : public TSingleton
{
    friend class TSingleton;
    TEarlyModel() = default;
    void Done() override
    {
        GLibrary->Log("TEarlyModel destroyed");
        TSingleton::Done();
    }
};

class TRecordingLogon final : public ILogonStep
{
public:
    void InitializeModule() override { GLibrary->Log("logon module init"); }
    bool RunLoginProcedure() override
    {
        GLibrary->Log("RunLoginProcedure");
        // Made after TEarlyModel, so the registry must destroy it first.
        TSingleton::Create<TStandInConnection>();
        return LogonSucceeds;
    }
    void FinalizeModule() override { GLibrary->Log("logon module fini"); }
    bool LogonSucceeds = false;
};

class TRecordingMainWindow final : public IMainWindowStep
{
public:
    void CreateMainWindowAndHelp() override
    {
        GLibrary->Log("main window");
        // Queued, so it runs once the event loop is turning. A direct exit() before exec() would
        // have no effect and the test would hang.
        QMetaObject::invokeMethod(qApp, []() { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
};

class TProgramStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        GLibrary = &FLibrary;
    }
    void TearDown() override { GLibrary = nullptr; }

    TMainRoutineParts Parts(ILogonStep& logon, IMainWindowStep* mainWindow = nullptr)
    {
        TMainRoutineParts parts;
        parts.Logon = &logon;
        parts.MainWindow = mainWindow;
        parts.DictionaryFolder = QString::fromUtf8(QVUSER_DICTIONARY_DIR);
        return parts;
    }

    // Must stay declared before FScope: members are destroyed in reverse, so the previous library
    // is back in place before the fake goes.
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
};

// Builds the expected log by walking the enum up and then down. The trace is told before a hook
// runs, so each "init" or "fini" line comes before the calls of its module. A module without a
// case contributes its trace line alone.
std::vector<std::string> ExpectedCancelledRun()
{
    std::vector<std::string> lines;
    auto init = [&lines](TProgramModule module) {
        lines.push_back(std::string("init ") + ProgramModuleName(module));
        switch (module)
        {
        case TProgramModule::ClientLibrary:
            lines.push_back("UDLL_Init");
            break;
        case TProgramModule::ExceptionBridge:
            lines.push_back("UDLL_SetExceptionCallback");
            break;
        case TProgramModule::OthersPresenceAndAlerts:
            // Written by the hook that the cancelled-run test puts in this slot, not by the
            // built-in one.
            lines.push_back("TEarlyModel created");
            break;
        case TProgramModule::LogonModule:
            lines.push_back("logon module init");
            break;
        case TProgramModule::ReceiverWindows:
            // The fake joins class name and caption with a comma and a space; the two literals
            // must match that text exactly.
            lines.push_back("UDLL_SetIdentityWindowParams(TQVORInstanceIdentificationWindowClass, "
                            "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA})");
            break;
        case TProgramModule::InterfaceExchange:
            lines.push_back("UDLL_GetInterfaceStub");
            lines.push_back("UDLL_SetInterfaceStub(provider)");
            break;
        default:
            break;
        }
    };
    auto fini = [&lines](TProgramModule module) {
        lines.push_back(std::string("fini ") + ProgramModuleName(module));
        switch (module)
        {
        case TProgramModule::InterfaceExchange:
            lines.push_back("UDLL_SetInterfaceStub(null)");
            break;
        case TProgramModule::LogonModule:
            lines.push_back("logon module fini");
            break;
        case TProgramModule::SingletonRegistry:
            // Newest first: the connection came last.
            lines.push_back("CLC_Destroy");
            lines.push_back("TEarlyModel destroyed");
            break;
        case TProgramModule::ExceptionBridge:
            lines.push_back("UDLL_DelExceptionCallback");
            break;
        case TProgramModule::ClientLibrary:
            lines.push_back("UDLL_Fini");
            break;
        default:
            break;
        }
    };
    const int count = static_cast<int>(TProgramModule::Count);
    for (int index = 0; index < count; ++index)
        init(static_cast<TProgramModule>(index));
    // The main routine's part, between the walk up and the walk down. A refused log-on leaves no
    // "main window" line here.
    lines.push_back("UDLL_SetMessageReceiver(window)");
    lines.push_back("RunLoginProcedure");
    for (int index = count - 1; index >= 0; --index)
        fini(static_cast<TProgramModule>(index));
    return lines;
}
} // namespace

TEST_F(TProgramStartupTest, CancelledLogonRunsModulesInOrderAndFinalisesInReverse)
{
    TRecordingLogon logon;
    TRecordingMainWindow mainWindow;
    TProgramModules modules(logon);
    modules.SetTrace([](const QString& line) { GLibrary->Log(line.toStdString()); });
    // Replaces the built-in hooks of this slot. It comes after SingletonRegistry in the enum, so
    // the registry is open when the model is created.
    modules.SetHooks(TProgramModule::OthersPresenceAndAlerts, {[]() {
                                                                   TSingleton::Create<TEarlyModel>();
                                                                   GLibrary->Log("TEarlyModel created");
                                                               },
                                                               {}});

    // A refused log-on is a normal end, not an error.
    EXPECT_EQ(RunQVUserProgram(modules, Parts(logon, &mainWindow)), 0);

    EXPECT_EQ(FLibrary.Calls, ExpectedCancelledRun());
    // Traced although this slot has no hooks.
    EXPECT_EQ(FLibrary.Calls.back(), "fini ThemeServices");
    EXPECT_EQ(FLibrary.Provider, nullptr);
    EXPECT_EQ(ClientInterfaceStub(), nullptr);
}

TEST_F(TProgramStartupTest, SuccessfulLogonCreatesTheMainWindowAndRunsTheLoop)
{
    TRecordingLogon logon;
    logon.LogonSucceeds = true;
    TRecordingMainWindow mainWindow;
    TProgramModules modules(logon);

    EXPECT_EQ(RunQVUserProgram(modules, Parts(logon, &mainWindow)), 0);

    const auto& calls = FLibrary.Calls;
    const auto mainAt = std::find(calls.begin(), calls.end(), "main window");
    ASSERT_NE(mainAt, calls.end());
    // If the log-on were missing, find would return end(), which does not lie before mainAt, so
    // the check would fail.
    EXPECT_LT(std::find(calls.begin(), calls.end(), "RunLoginProcedure"), mainAt);
    EXPECT_GT(std::find(calls.begin(), calls.end(), "UDLL_Fini"), mainAt);
}

// The Exit of one run does not end the next run in the same process.
TEST_F(TProgramStartupTest, ARunAfterATerminatedOneLogsOnAndRunsTheLoop)
{
    TRecordingLogon logon;
    logon.LogonSucceeds = true;
    TRecordingMainWindow mainWindow;
    TProgramModules modules(logon);
    // Leaves the termination flag set, as an earlier run would. RunQVUserProgram has to clear it,
    // or the main window would be skipped after the log-on.
    TerminateApplication();

    EXPECT_EQ(RunQVUserProgram(modules, Parts(logon, &mainWindow)), 0);

    EXPECT_FALSE(ApplicationTerminated());
    EXPECT_NE(std::find(FLibrary.Calls.begin(), FLibrary.Calls.end(), "main window"), FLibrary.Calls.end());
}

TEST_F(TProgramStartupTest, ExchangeHandsTheLibraryTheProviderAndKeepsTheInterfaceObject)
{
    TRecordingLogon logon;
    // A made-up address with no object behind it; the test only compares the pointer.
    auto* stub = reinterpret_cast<UI_To_UILib*>(static_cast<uintptr_t>(0x1000));
    FLibrary.InterfaceStub = stub;
    TProgramModules modules(logon);
    // Called directly, without the main routine, so the state between start-up and shutdown can be
    // checked.
    modules.Initialize();
    EXPECT_EQ(ClientInterfaceStub(), stub);
    ASSERT_NE(FLibrary.Provider, nullptr);
    EXPECT_EQ(FLibrary.ExceptionCallback, &DllExceptionCallback);
    modules.Finalize();
    EXPECT_EQ(FLibrary.Provider, nullptr);
    EXPECT_EQ(ClientInterfaceStub(), nullptr);
}

TEST_F(TProgramStartupTest, FailingModuleFinalisesTheOnesBeforeItAndStopsTheProgram)
{
    TRecordingLogon logon;
    TProgramModules modules(logon);
    // The end hook logs a line only to show that it is not run for a module whose start failed.
    modules.SetHooks(TProgramModule::PhoneStubs, {[]() { throw std::runtime_error("no phone stubs"); },
                                                  []() { GLibrary->Log("phone stubs finalised"); }});

    EXPECT_EQ(RunQVUserProgram(modules, Parts(logon)), 1);

    const auto& calls = FLibrary.Calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "phone stubs finalised"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunLoginProcedure"), 0);
    ASSERT_FALSE(calls.empty());
    ASSERT_GE(calls.size(), 2u);
    // No trace is set here, so the last two lines are library calls: ExceptionBridge goes down,
    // then ClientLibrary. The two slots below them have no hooks and log nothing.
    EXPECT_EQ(calls[calls.size() - 2], "UDLL_DelExceptionCallback");
    EXPECT_EQ(calls.back(), "UDLL_Fini");
}

TEST_F(TProgramStartupTest, LibraryThatCannotStartEndsTheProgram)
{
    FLibrary.InitResult = FALSE;
    TRecordingLogon logon;
    TProgramModules modules(logon);
    EXPECT_EQ(RunQVUserProgram(modules, Parts(logon)), 1);
    // ExceptionBridge is the slot right after ClientLibrary, so this shows that the walk stopped
    // at the failure.
    EXPECT_EQ(std::count(FLibrary.Calls.begin(), FLibrary.Calls.end(), "UDLL_SetExceptionCallback"), 0);
}

TEST(DllExceptionCallback, RaisesDllExceptionWithTheLibraryText)
{
    try
    {
        DllExceptionCallback("Unable to open file");
        FAIL() << "no exception";
    }
    catch (const DllException& error)
    {
        EXPECT_STREQ(error.what(), "Unable to open file");
    }
    // A null text still raises the same exception type.
    EXPECT_THROW(DllExceptionCallback(nullptr), DllException);
}

TEST_F(TProgramStartupTest, TimeTToDateTimeGivesTheDateOrZero)
{
    EXPECT_DOUBLE_EQ(TimeTToDateTime(0), 25569.0); // 1970-01-01 00:00:00
    // One day and 43200 seconds, which is half a day: 25569 + 1.5 = 25570.5.
    EXPECT_DOUBLE_EQ(TimeTToDateTime(86400 + 43200), 25570.5);
    FLibrary.DecodeAccepts = false;
    // The same input as in the first check now gives 0, because the library refuses it.
    EXPECT_DOUBLE_EQ(TimeTToDateTime(0), 0.0);
}
