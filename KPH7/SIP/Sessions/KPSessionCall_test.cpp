/*
 * Exercises the outgoing side of KPSession: how a remote party is decoded for display, and how
 * dialled text turns into a destination, a To header and an INVITE. FakeParts records what the
 * session hands to its manager and to the UI, so a test builds it first, then any proxy profiles,
 * then the session, calls MakeCall and reads the records. One table-driven body covers the dial
 * plan: failing rows stop at the error state, the others go on to look inside the call object.
 * Call objects stay alive after the fake manager has noted them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "IPC_SoftPhone_UI.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSession.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "testing/SessionTestFakes.h"
#include "profile_manager.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_message.h"
#include "sdf/sdf_transaction.h"
#include "sip_utils.h"
#include "toolkit/src/testing/FakeServices.h"

namespace
{

using session_test::FakeParts;

TEST(SessionParties, RemotePartyIsShownWithItsEscapesDecoded)
{
    // Declared ahead of the session, so it is destroyed after it.
    FakeParts parts;
    KPSession session(3);
    KPPartyAddress party;
    party.SetDisplayName("%22Bob%20Smith%22");
    party.SetAddress("bob%40example.com");
    session.SetRemoteParty(party);

    const KPPartyAddress shown = session.GetRemoteParty();
    // %22 becomes a quote and %20 a blank. Quotes that come from escapes are kept.
    EXPECT_STREQ(shown.GetDisplayName().c_str(), "\"Bob Smith\"");
    EXPECT_STREQ(shown.GetAddress().c_str(), "bob@example.com");
}

TEST(SessionParties, RemotePartyFromNameInformation)
{
    FakeParts parts;
    KPSession session(1);
    char name[] = "\"Al%20Ice\"";
    char address[] = "alice%40pbx";
    // The literal quotes around the name are dropped before it is shown, and port 5070 is appended
    // to the decoded address.
    Sdf_st_nameInfo info{name, address, 5070, nullptr, 1};
    session.SetRemotePartyFromNameInfo(&info);
    EXPECT_STREQ(session.GetRemoteParty().GetDisplayName().c_str(), "Al Ice");
    EXPECT_STREQ(session.GetRemoteParty().GetAddress().c_str(), "alice@pbx:5070");

    // Without a name the decoded address is shown instead, and port 0 adds no ":0" to it.
    Sdf_st_nameInfo bare{nullptr, address, 0, nullptr, 1};
    session.SetRemotePartyFromNameInfo(&bare);
    EXPECT_STREQ(session.GetRemoteParty().GetDisplayName().c_str(), "alice@pbx");
    // Null name information leaves the party set before it untouched.
    session.SetRemotePartyFromNameInfo(nullptr);
    EXPECT_STREQ(session.GetRemoteParty().GetAddress().c_str(), "alice@pbx");
}

// One row of the dial table: the profile's proxy and the dialled text go in, the other fields are
// what the session and its call object must show afterwards. The last two default to null, so a
// row that leaves them out skips those checks.
struct DialCase
{
    const char* name;
    const char* proxy;
    ESL_UINT16 proxy_port;
    const char* dialled;
    // Expected: failure code (0: the INVITE was handed over), the escaped
    // destination, the To address and port, the remote party's name.
    int fail_code;
    const char* destination;
    const char* to_address;
    ESL_UINT16 to_port;
    const char* remote_name;
    const char* log; // a fragment of the log, or ""
    const char* request_uri = nullptr; // the INVITE's, where a row checks it
    const char* sent_to = nullptr;     // host:port the INVITE goes to, where a row checks it
};

const DialCase kDialCases[] = {
    {"DigitsOnProxyPort5080", "10.0.0.7", 5080, "201", 0, "201", "201@10.0.0.7", 5080, "201", "",
     "sip:201@10.0.0.7:5080", "10.0.0.7:5080"},
    {"DigitsOnProxyPort5060", "10.0.0.7", 5060, "201", 0, "201", "201@10.0.0.7", 5060, "201", ""},
    // The To's port stays 5060; the INVITE still goes to the proxy's port.
    {"DigitsOnProxyPort1000", "10.0.0.7", 1000, "201", 0, "201", "201@10.0.0.7", 5060, "201", "",
     "sip:201@10.0.0.7:1000", "10.0.0.7:1000"},
    {"DigitsWithoutProxy", "", 5060, "201", 0, "201", "201", 5060, "201", ""},
    {"AddressWithPort", "10.0.0.7", 5060, "sip:bob@host.example:5070", 0,
     "sip:bob@host.example:5070", "bob@host.example", 5070, "bob", ""},
    {"AddressWithPortZero", "10.0.0.7", 5060, "bob@host.example:0", 0, "bob@host.example:0",
     "bob@host.example", 5060, "bob", "Ignoring port value. Set to default 5060. Session: 1."},
    {"NameWithoutAt", "10.0.0.7", 5060, "bob", 0, "bob", "bob@10.0.0.7", 5060, "bob", ""},
    {"NameOnProxyPort5080", "10.0.0.7", 5080, "bob", 0, "bob", "bob@10.0.0.7", 5060, "bob", "",
     "sip:bob@10.0.0.7:5080", "10.0.0.7:5080"},
    {"AddressOnProxyPort5080", "10.0.0.7", 5080, "sip:bob@host.example", 0, "sip:bob@host.example",
     "bob@host.example", 5060, "bob", "", "sip:bob@10.0.0.7:5080", "10.0.0.7:5080"},
    // A host and port alone: the far end's address, not a user at the proxy.
    {"HostAndPortAlone", "10.0.0.7", 5060, "10.0.0.9:5080", 0, "10.0.0.9:5080", "10.0.0.9", 5080,
     "10.0.0.9", "", "sip:10.0.0.9:5080", "10.0.0.9:5080"},
    {"SipHostAndPortAlone", "10.0.0.7", 5080, "sip:10.0.0.9:5090", 0, "sip:10.0.0.9:5090", "10.0.0.9",
     5090, "10.0.0.9", "", "sip:10.0.0.9:5090"},
    {"LeadingAtSkipped", "10.0.0.7", 5060, "@201", 0, "201", "201@10.0.0.7", 5060, "201", ""},
    // The destination keeps the escape; the toolkit's name information
    // and the party shown decode it.
    {"BlankEscaped", "10.0.0.7", 5060, "Bob Smith", 0, "Bob%20Smith", "Bob Smith@10.0.0.7", 5060,
     "Bob Smith", ""},
    {"Empty", "10.0.0.7", 5060, "", 5, "", "", 0, "",
     "Can not make call. Destination is not specified. Session: 1."},
    {"LoneAt", "10.0.0.7", 5060, "@", 5, "", "", 0, "",
     "Destination number is invalid. Session: 1."},
    {"ByteAbove127", "10.0.0.7", 5060, "20\xE9", 5, "", "", 0, "20\xE9",
     "dnis contains illegal characters (line 1)"},
};

// Holds no state of its own; the row comes from GetParam().
class DialTable : public ::testing::TestWithParam<DialCase>
{
};

// Checks run from the outside in: the session's own fields, the event the UI got, then the call
// object, and last the address the INVITE is sent to.
TEST_P(DialTable, MakeCall)
{
    const DialCase& c = GetParam();
    FakeParts parts;
    session_test::ProxyProfiles profiles(parts, c.proxy, c.proxy_port);
    // Level and capture are in place before MakeCall, as the log fragment of a row is written
    // during that call.
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    KPSession session(1);

    session.MakeCall(c.dialled);

    EXPECT_EQ(session.GetFailCode(), c.fail_code);
    // Holds for failing rows too: a refused destination is reported by the fail code and the log,
    // not as a form error.
    EXPECT_EQ(parts.manager.form_errors, std::vector<int>{});
    EXPECT_STREQ(session.GetDestination().c_str(), c.destination);
    EXPECT_STREQ(session.GetRemoteParty().GetDisplayName().c_str(), c.remote_name);
    const std::vector<std::string> events = parts.ui.Dumps();
    // Fatal when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find("type=KP_Tel_Proceeding_Ev_Type"), std::string::npos)
        << events.back();
    EXPECT_NE(events.back().find("failure code=" + std::to_string(c.fail_code)), std::string::npos)
        << events.back();
    // A call under way says "trying" by itself; a failure notes no state.
    EXPECT_EQ(parts.ui.NotedLineStates().back(),
              c.fail_code == 0 ? static_cast<int>(KSP_LS_CALLING) : TelephonyEvent::kNoLineState);
    if (*c.log)
    {
        EXPECT_TRUE(capture.Contains(c.log)) << c.log;
    }
    // A refused number never reaches the manager, so made is empty and the checks below, which
    // index made[0], have to be skipped.
    if (c.fail_code != 0)
    {
        EXPECT_EQ(session.GetState(), KPbaseSession::S_State_Error);
        EXPECT_TRUE(parts.manager.made.empty());
        return;
    }
    EXPECT_EQ(session.GetState(), KPbaseSession::S_State_Trying);
    ASSERT_EQ(parts.manager.made.size(), 1u);
    Sdf_st_callObject* call = parts.manager.made[0].call;
    EXPECT_EQ(parts.manager.made[0].profile, "RTP/AVP");
    EXPECT_EQ(parts.manager.made[0].mikey, "");
    // The toolkit allocates the name information; it is released below once the last check has
    // read it.
    Sdf_st_nameInfo* to = nullptr;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaGetToInfoFromCallObject(call, &to, &err));
    EXPECT_STREQ(to->pAddress, c.to_address);
    EXPECT_EQ(to->dPort, c.to_port);
    // A name is a token here, never a host with its port.
    EXPECT_TRUE(!to->pName || !std::strchr(to->pName, ':')) << to->pName;
    sdf_ivk_uaFreeNameInfo(to);
    // Reads the request URI back out of the INVITE in the call's client transaction. Request line,
    // address and text are each released here; the message itself is not.
    if (c.request_uri)
    {
        SipMessage* invite =
            sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
        SipReqLine* line = nullptr;
        SipAddrSpec* uri = nullptr;
        char* text = nullptr;
        ASSERT_TRUE(invite && sip_getReqLineFromSipReqMsg(invite, &line, &err));
        ASSERT_TRUE(sip_getAddrSpecFromReqLine(line, &uri, &err));
        ASSERT_TRUE(sip_getAddrSpecAsString(uri, &text, &err));
        EXPECT_STREQ(text, c.request_uri);
        sdf_memfree(text);
        sip_freeSipAddrSpec(uri);
        sip_freeSipReqLine(line);
    }
    if (c.sent_to)
    {
        // Must exist before the send, since it records the outgoing packet. The fake manager only
        // noted the call, so the INVITE is sent here for the first time.
        FakeServices services;
        Sdf_st_error send_err{};
        SipMessage* invite = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
        ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, invite, 0, 0, nullptr, &send_err));
        ASSERT_EQ(services.sent.size(), 1u);
        EXPECT_EQ(services.sent[0].ip + ":" + std::to_string(services.sent[0].port), c.sent_to);
    }
    EXPECT_NE(session.GetCallKey(), nullptr);
    // Sent, the call is the table's: the session gives its own reference
    // back at once and keeps only the key.
    EXPECT_EQ(parts.manager.freed, std::vector<Sdf_st_callObject*>{call});
    // The session lets go of its key first. The call is then freed here, because the freed list
    // above is just a record and the object still exists.
    session.Reset();
    sdf_ivk_uaFreeCallObject(&call);
}

// The row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, DialTable, ::testing::ValuesIn(kDialCases),
                         [](const ::testing::TestParamInfo<DialCase>& info)
                         { return info.param.name; });

// A paging call dials the page extension followed by the group's number: "*88" and "12" give
// "*8812". A name that is not among the groups adds nothing, but is still shown as the remote
// party.
TEST(SessionDial, UnknownPagingGroupDialsThePageExtensionAlone)
{
    {
        // The block ends the write accessor before the session reads the setting.
        KP::sip_configWriteAccessor sip;
        sip->page_extension = "*88";
    }
    FakeParts parts;
    session_test::ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    parts.manager.paging_groups["Floor 2"] = "12";
    KPSession session(2);
    session.SetCallKind(KPSession::CK_Paging);
    session.MakeCall("Lobby");
    EXPECT_STREQ(session.GetDestination().c_str(), "*88");
    EXPECT_STREQ(session.GetRemoteParty().GetDisplayName().c_str(), "Lobby");
    session.Reset();
    // The kind is set again after Reset rather than relied on to survive it.
    session.SetCallKind(KPSession::CK_Paging);
    session.MakeCall("Floor 2");
    EXPECT_STREQ(session.GetDestination().c_str(), "*8812");
    for (auto& made : parts.manager.made)
        sdf_ivk_uaFreeCallObject(&made.call);
    session.Reset();
    {
        // The configuration is shared by the whole process, so the extension is emptied again for
        // the tests that follow.
        KP::sip_configWriteAccessor sip;
        sip->page_extension = "";
    }
}

// The manager can fail in two ways. With MC_FailedInTable the session has to take the call out of
// the table itself; with MC_FailedFreed there is nothing left for it to remove. Both end with fail
// code 5.
TEST(SessionDial, FailedHandOverLeavesNoCallBehind)
{
    FakeParts parts;
    session_test::ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    KPSession session(1);
    parts.manager.make_result = KP::ISessionManagerOps::MC_FailedInTable;
    session.MakeCall("201");
    EXPECT_EQ(session.GetState(), KPbaseSession::S_State_Error);
    EXPECT_EQ(session.GetFailCode(), 5);
    ASSERT_EQ(parts.manager.made.size(), 1u);
    EXPECT_EQ(parts.manager.removed, std::vector<Sdf_st_callObject*>{parts.manager.made[0].call});
    EXPECT_TRUE(parts.manager.freed.empty()); // the failed hand-over gave it back
    sdf_ivk_uaFreeCallObject(&parts.manager.made[0].call);
    session.Reset();

    parts.manager.make_result = KP::ISessionManagerOps::MC_FailedFreed;
    session.MakeCall("202");
    EXPECT_EQ(session.GetFailCode(), 5);
    // The list is cumulative: the one entry is from the first half, so the second failure removed
    // nothing.
    EXPECT_EQ(parts.manager.removed.size(), 1u);
    session.Reset();
}

// A blank takes three characters as %20, so "x" and 200 blanks grow from 201 characters to 601. A
// shortened destination could reach somebody else, so the call is refused before any call object
// is made.
TEST(SessionDial, OverlongDestinationIsRefusedNotCut)
{
    FakeParts parts;
    KPSession session(1);
    const std::string blanks(200, ' '); // 600 characters once escaped
    session.MakeCall(("x" + blanks).c_str());
    EXPECT_EQ(session.GetFailCode(), 5);
    EXPECT_EQ(session.GetState(), KPbaseSession::S_State_Error);
    EXPECT_TRUE(parts.manager.made.empty());
}

} // namespace
