#include "KPH7phone.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "KP_Recording_Parts.h"
#include "KP_Utils.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"
#include "TelephonyEvent.h"

namespace
{

// "system <reason>" and "telephony <type>" of what was posted.
class EventRecorder final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
            events_.push_back("system " + std::to_string(system->GetReason()));
        else if (TelephonyEvent* telephony = dynamic_cast<TelephonyEvent*>(event))
            events_.push_back("telephony " + std::to_string(telephony->GetTelephonyType()));
        event->Release();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    // The system events only.
    std::vector<std::string> SystemEvents()
    {
        std::vector<std::string> system;
        for (const std::string& event : Events())
            if (event.rfind("system ", 0) == 0)
                system.push_back(event);
        return system;
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

class PhoneTest : public testing::Test
{
protected:
    KP::RecordingParts parts_;
    KP::RecordingParts::Scope scope_{parts_};
    EventRecorder ui_;
};

TEST_F(PhoneTest, WithNothingToRegisterTheStartUpEndsIdleAfterTheSessionManagerStarted)
{
    KP::DebugLevelScope level(KP::DG_KPH7phone);
    KP::DebugCapture capture;
    KPH7phone phone(&ui_);
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
    // Ready when SIP starts with nothing to register, and again at the end
    // of the start-up with nothing pending (the manager takes the first).
    EXPECT_EQ(ui_.SystemEvents(), (std::vector<std::string>{"system 26", "system 26"}));
    EXPECT_EQ(parts_.audio_hardware.Calls(), (std::vector<std::string>{"AudioConnect 1 0", "AudioConnect 0 0"}));
    EXPECT_EQ(parts_.audio_thread.Calls(), std::vector<std::string>{"Start"});
    EXPECT_EQ(parts_.audio_manager.Calls(), std::vector<std::string>{"UpdateState"});
    EXPECT_EQ(parts_.session_manager.Calls(), (std::vector<std::string>{"Initialize", "RestoreDndAndForward"}));
    EXPECT_EQ(phone.GetSessionManager(), &parts_.session_manager);
    EXPECT_EQ(phone.GetRegistrationTime(), 0);
    for (const char* state : {"KPH7_START_TFTP", "KPH7_START_SYSTEM_TIME", "KPH7_START_SIP_REGISTR", "KPH7_IDLE"})
        EXPECT_TRUE(capture.Contains(std::string("[INFO] Enter state ") + state)) << state;
}

TEST_F(PhoneTest, AFailedSoundDeviceTestEndsTheStartUpWithoutSip)
{
    KP::DebugCapture capture;
    parts_.audio_hardware.fail = true;
    KPH7phone phone(&ui_);
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_SYSTEM_TIME);
    EXPECT_EQ(ui_.SystemEvents(), std::vector<std::string>{"system 24"});
    EXPECT_TRUE(parts_.session_manager.Calls().empty());
    EXPECT_TRUE(parts_.audio_thread.Calls().empty());
    EXPECT_EQ(phone.GetSessionManager(), nullptr);
    EXPECT_TRUE(capture.Contains("[ERR] main, ESL_Exception 'no sound device'"));
}

TEST_F(PhoneTest, AQuitBeforeTheStartUpLeavesEverythingAlone)
{
    KPH7phone phone(&ui_);
    phone.SetQuit();
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_ZERO_STATE);
    EXPECT_TRUE(ui_.Events().empty());
    EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
    EXPECT_EQ(phone.GetSessionManager(), nullptr);
}

TEST_F(PhoneTest, TheThreadRunsTheStartUpOnce)
{
    KPH7phone phone(&ui_);
    EXPECT_FALSE(phone.IsRunning());
    phone.Start();
    phone.wait();
    EXPECT_FALSE(phone.IsRunning());
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(ui_.SystemEvents(), (std::vector<std::string>{"system 26", "system 26"}));
}

TEST_F(PhoneTest, UnreadMessagesAreAnnouncedBeforeSipStarts)
{
    KP::KPMessageEntry message;
    message.address = "sip:201@pbx";
    message.text = "call me";
    ASSERT_TRUE(KP::KPConfigManager::Instance().ReceivedMessages().Add(message));
    KPH7phone phone(&ui_);
    phone.Run();
    const std::vector<std::string> events = ui_.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "telephony " + std::to_string(KP_Tel_IM_On_Ev_Type));
}

TEST(KPH7phoneNames, StatesNameThemselves)
{
    EXPECT_STREQ(KPH7phone::StateName(0), "KPH7_ZERO_STATE");
    EXPECT_STREQ(KPH7phone::StateName(7), "KPH7_CUST_TONES_DOWNLOAD");
    EXPECT_STREQ(KPH7phone::StateName(9), "KPH7_IDLE");
    EXPECT_STREQ(KPH7phone::StateName(10), "UNKNOWN");
    EXPECT_STREQ(KPH7phone::StateName(-1), "UNKNOWN");
}

TEST(KPH7phoneAddress, TheConfiguredAddressWinsWhenItIsDotted)
{
    KPH7phone phone;
    {
        KP::net_configWriteAccessor net;
        net->ip_addr = "10.1.2.3";
    }
    EXPECT_EQ(phone.GetLocalIpAddress(), 0x0A010203u);
    {
        KP::net_configWriteAccessor net;
        net->ip_addr = "not an address";
    }
    EXPECT_EQ(phone.GetLocalIpAddress(), KP::GetLocalHostAddress());
    KP::net_configWriteAccessor net;
    net->ip_addr = "";
}

} // namespace
