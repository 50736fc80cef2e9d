// The configuration model: what a write accessor marks, the audio and
// country setters, the derived values and the message lists.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KPAudioTones.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "SaveCfgThread.h"

namespace
{

using namespace KP;

// Records what the configuration asks of the audio manager; refuses the
// numbers it is told to.
class RecordingAudio final : public KPAudioTones
{
public:
    std::vector<std::string> calls;
    int refused = -1;

    bool SetRingType(int ring_type, int tone) override
    {
        calls.push_back("ring " + std::to_string(ring_type) + " " + std::to_string(tone));
        return tone != refused;
    }
    bool SetSecondCallTone(int tone) override
    {
        calls.push_back("second " + std::to_string(tone));
        return tone != refused;
    }
    bool SetClick(int click) override
    {
        calls.push_back("click " + std::to_string(click));
        return click != refused;
    }
    void SetTonePlan(int plan) override { calls.push_back("plan " + std::to_string(plan)); }
};

struct MarkCase
{
    const char* what;
    void (*change)(KPConfigManager&);
    int section; // 0 net, 1 sip, 2 audio, 3 general
    bool changed;
    bool modified;
};

bool modified_of(KPConfigManager& m, int section)
{
    switch (section)
    {
    case 0:
        return m.Section<net_config>().IsModified();
    case 1:
        return m.Section<sip_config>().IsModified();
    case 2:
        return m.Section<audio_info>().IsModified();
    default:
        return m.Section<general_info>().IsModified();
    }
}

TEST(KPConfigModel, WriteAccessorMarksChangesAndRestarts)
{
    static const MarkCase cases[] = {
        {"STUN_SERVER", [](KPConfigManager& m) { net_configWriteAccessor(m)->stun_server = "10.0.0.9"; }, 0,
         true, false},
        {"STUN_SERVER_PORT", [](KPConfigManager& m) { net_configWriteAccessor(m)->stun_server_port = 1; }, 0,
         true, false},
        {"IP_ADDR", [](KPConfigManager& m) { net_configWriteAccessor(m)->ip_addr = "10.0.0.2"; }, 0, true, true},
        {"STUN_SIP_BINDING", [](KPConfigManager& m) { net_configWriteAccessor(m)->stun_sip_binding = 1; }, 0,
         true, true},
        {"alternative TFTP server (no key)",
         [](KPConfigManager& m) { net_configWriteAccessor(m)->alt_tftp_server = "x"; }, 0, false, false},
        {"PROXY_ADDR", [](KPConfigManager& m) { sip_configWriteAccessor(m)->proxy_addr = "10.0.0.1"; }, 1, true,
         true},
        {"proxy host name", [](KPConfigManager& m) { sip_configWriteAccessor(m)->proxy_host_name = "pbx"; }, 1,
         true, false},
        {"DND_STATUS", [](KPConfigManager& m) { sip_configWriteAccessor(m)->dnd_status = true; }, 1, true, false},
        {"SIP_INVITE_RETRANS", [](KPConfigManager& m) { sip_configWriteAccessor(m)->sip_invite_retrans = 3; }, 1,
         true, true},
        {"SIP password (no key)", [](KPConfigManager& m) { sip_configWriteAccessor(m)->auth_pwd = "pw"; }, 1,
         false, false},
        {"codec", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->codec = 2; }, 2, true, true},
        {"ext ring tone", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->SetExtRingTone(3); }, 2, true,
         false},
        {"int ring tone", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->SetIntRingTone(3); }, 2, true,
         false},
        {"second-call tone", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->SetRingTone2(3); }, 2, true,
         false},
        {"SOUND_URL", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->sound_url = "http://x"; }, 2, true,
         false},
        {"rec_Spkr", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->rec_Spkr = true; }, 2, false, false},
        {"rec_Mic", [](KPConfigManager& m) { audio_infoWriteAccessor(m)->rec_Mic = true; }, 2, false, false},
        {"COUNTRY", [](KPConfigManager& m) { general_infoWriteAccessor(m)->SetCountry("UK"); }, 3, true, false},
        {"unknown country", [](KPConfigManager& m) { general_infoWriteAccessor(m)->SetCountry("usa"); }, 3,
         false, false},
        {"closed without change", [](KPConfigManager& m) { net_configWriteAccessor accessor(m); }, 0, false,
         false},
        {"changed and restored",
         [](KPConfigManager& m)
         {
             net_configWriteAccessor net(m);
             net->ip_addr = "1.1.1.1";
             net->ip_addr = "";
         },
         0, false, false},
    };
    for (const MarkCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        KPConfigManager manager;
        c.change(manager);
        EXPECT_EQ(manager.IsChanged(0), c.changed);
        for (int section = 0; section < 4; ++section)
            EXPECT_EQ(modified_of(manager, section), section == c.section && c.modified) << section;
        EXPECT_EQ(manager.SaveThread().UpdateCount(), 0);
    }
}

TEST(KPConfigModel, AccessorsLogTheirRecordAndIndexOneMarksNothingOfTheFile)
{
    KPConfigManager manager;
    manager.SetChanged(true, 1);
    EXPECT_TRUE(manager.IsChanged(1));
    EXPECT_FALSE(manager.IsChanged(0));
    manager.SetChanged(true, -1); // ignored
    EXPECT_FALSE(manager.IsChanged(-1));
    manager.BeginUpdate(1);       // nothing serves index 1
    EXPECT_EQ(manager.SaveThread().UpdateCount(), 0);
    manager.BeginUpdate(0);
    EXPECT_EQ(manager.SaveThread().UpdateCount(), 1);
    manager.EndUpdate(0);
    manager.EndUpdate(0); // stays at 0
    EXPECT_EQ(manager.SaveThread().UpdateCount(), 0);
}

TEST(KPConfigModel, AudioSettersAskTheAudioManagerAndKeepARefusedValue)
{
    KPConfigManager manager;
    RecordingAudio audio;
    manager.SetAudio(&audio);
    DebugCapture capture;
    {
        audio_infoWriteAccessor a(manager);
        EXPECT_TRUE(a->SetExtRingTone(2));
        EXPECT_TRUE(a->SetIntRingTone(4));
        EXPECT_TRUE(a->SetRingTone2(1));
        EXPECT_TRUE(a->SetKeyClick(5));
        audio.refused = 7;
        EXPECT_FALSE(a->SetExtRingTone(7));
        EXPECT_FALSE(a->SetIntRingTone(7));
        EXPECT_FALSE(a->SetRingTone2(7));
        EXPECT_FALSE(a->SetKeyClick(7));
    }
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"ring 1 2", "ring 0 4", "second 1", "click 5", "ring 1 7",
                                                     "ring 0 7", "second 7", "click 7"}));
    audio_infoReadAccessor a(manager);
    EXPECT_EQ(a->ext_ring_tone, 2);
    EXPECT_EQ(a->int_ring_tone, 4);
    EXPECT_EQ(a->ring_tone2, 1);
    EXPECT_EQ(a->key_click, 5);
    for (const char* text : {"couldn't set ext_ring_tone to 7", "couldn't set int_ring_tone to 7",
                             "couldn't set ring_tone2 to 7", "couldn't set key_click to 7"})
        EXPECT_TRUE(capture.Contains(std::string("[ERR] ") + text)) << text;
}

TEST(KPConfigModel, CountrySelectsItsTonePlanByExactName)
{
    KPConfigManager manager;
    RecordingAudio audio;
    manager.SetAudio(&audio);
    {
        general_infoWriteAccessor general(manager);
        EXPECT_FALSE(general->SetCountry("usa"));
        EXPECT_EQ(general->GetCountry(), "");
        EXPECT_TRUE(general->SetCountry("UK"));
    }
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"plan 10"}));
    EXPECT_EQ(general_infoReadAccessor(manager)->GetCountry(), "UK");
    EXPECT_EQ(manager.Countries().Find("Australia"), 0);
    EXPECT_EQ(manager.Countries().Find("New Zealand"), 9);
    EXPECT_EQ(manager.Countries().Find("USA"), 11);
    EXPECT_EQ(manager.Countries().Find("Uk"), -1);
}

TEST(KPConfigModel, FormatListFollowsTheCodec)
{
    static const struct
    {
        int codec;
        const char* list;
    } cases[] = {{0, "0 8 18 101"}, {1, "8 0 18 101"}, {2, "18 0 8 101"}, {3, "18 0 8 101"}, {7, "0 8 18 101"}};
    KPMediaTemplate media;
    EXPECT_EQ(media.format_list, "0 8 18 101");
    EXPECT_EQ(media.session_name, "kovrin media");
    EXPECT_EQ(media.media_port, 1962);
    ASSERT_EQ(media.attributes.size(), 5u);
    EXPECT_EQ(media.attributes[3], "a=rtpmap:101 telephone-event/8000");
    for (const auto& c : cases)
    {
        media.RebuildFormatList(c.codec);
        EXPECT_EQ(media.format_list, c.list) << c.codec;
    }
    EXPECT_EQ(audio_payload[3], 18);
}

TEST(KPConfigModel, SerialNumberAndConstructionValues)
{
    DebugCapture capture;
    KPConfigManager manager;
    EXPECT_TRUE(manager.MakeSerialNumber());
    EXPECT_EQ(manager.GetSerialNumber(), "00FF00000000");
    EXPECT_EQ(manager.GetIdentitySuffix(), "");
    net_configReadAccessor net(manager);
    EXPECT_EQ(net->common_file, "KIPB_common.cfg");
    EXPECT_EQ(net->tftp_cfg_dir, "KIPB");
    EXPECT_EQ(net->ip_addr, "");
    EXPECT_FALSE(net->use_dhcp);
    EXPECT_EQ(manager.Section<net_config>().GetId(), 0);
    EXPECT_EQ(manager.SentMessages().GetId(), 1);
    EXPECT_EQ(manager.Countries().GetId(), -1);
}

TEST(KPMessageList, TakesEntriesWithinItsBudgetOnly)
{
    KPMessageList list;
    KPMessageEntry big;
    big.display_name = "a";
    big.address = "b";
    big.text = std::string(16329, 'x').c_str(); // 16,331 characters in all
    EXPECT_TRUE(list.Add(big));
    EXPECT_EQ(list.UsedBytes(), 16384u);
    EXPECT_EQ(list.UnreadCount(), 1u);
    EXPECT_FALSE(list.Add(KPMessageEntry{})); // 43 more
    EXPECT_EQ(list.UsedBytes(), 16384u);
    EXPECT_EQ(list.UnreadCount(), 1u);
    EXPECT_EQ(list.Entries().size(), 1u);

    KPMessageList other;
    big.text = std::string(16330, 'x').c_str();
    EXPECT_FALSE(other.Add(big));
    EXPECT_EQ(other.UsedBytes(), 10u);
    EXPECT_TRUE(other.Entries().empty());
}

TEST(KPMessageList, LineEndsAndTabsBecomeBlanksAndReadEntriesAreNotCounted)
{
    KPMessageList list;
    KPMessageEntry entry;
    entry.display_name = "?";
    entry.address = "?";
    entry.text = "one\r\ntwo\tthree";
    entry.read = true;
    EXPECT_TRUE(list.Add(entry));
    EXPECT_EQ(list.UnreadCount(), 0u);
    EXPECT_EQ(list.Entries()[0].text, "one  two three");
    EXPECT_EQ(list.UsedBytes(), 10u + 1 + 1 + 14 + 43);
}

} // namespace
