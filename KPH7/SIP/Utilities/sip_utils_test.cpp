#include "sip_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_hash.h"
#include "sdf/sdf_message.h"

namespace
{

// A request or response of a dialog; an empty tag leaves the tag out.
std::string Message(const std::string& method, const std::string& callId,
                    const std::string& fromTag, const std::string& toTag, bool response)
{
    std::string text = response ? "SIP/2.0 200 OK\r\n" : method + " sip:2001@10.0.0.1 SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK77\r\n";
    text += "From: <sip:2000@10.0.0.1>" + (fromTag.empty() ? "" : ";tag=" + fromTag) + "\r\n";
    text += "To: <sip:2001@10.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n";
    text += "Call-ID: " + callId + "\r\n";
    text += "CSeq: 1 " + method + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    return text;
}

SipMessage* Decode(const std::string& text)
{
    SipMessage* message = nullptr;
    Sdf_st_error err{};
    EXPECT_TRUE(sip_decodeMessage(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &message,
                                  nullptr, &err));
    return message;
}

// A key record as the table holds it (with_message false) or as a look-up
// for a received message builds it (true).
SipCallKey* MakeRecord(const std::string& text, bool with_message)
{
    SipMessage* message = Decode(text);
    auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    Sdf_st_error err{};
    EXPECT_TRUE(sdf_ivk_uaMakeCallObjectKeyFromMessage(&record->key, message, &err));
    if (with_message)
        record->message = message;
    else
        sip_freeSipMessage(message);
    return record;
}

struct KeyCase
{
    const char* name;
    const char* method;
    const char* stored_call_id;
    const char* stored_to_tag;
    const char* lookup_call_id;
    const char* lookup_to_tag;
    int expected;  // 0 the same call, 1 another
    bool same_leg; // IsSameCallKey, which knows no REGISTER rule
};

class CompareCallKeysTest : public testing::TestWithParam<KeyCase>
{
};

TEST_P(CompareCallKeysTest, DecidesTheSameCall)
{
    const KeyCase& c = GetParam();
    SipCallKey* stored = MakeRecord(Message(c.method, c.stored_call_id, "f1", c.stored_to_tag, false), false);
    SipCallKey* lookup = MakeRecord(Message(c.method, c.lookup_call_id, "f1", c.lookup_to_tag, true), true);
    EXPECT_EQ(CompareCallKeys(stored, lookup), c.expected);
    EXPECT_EQ(IsSameCallKey(stored->key, lookup->key), c.same_leg);
    FreeCallKey(stored);
    FreeCallKey(lookup);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CompareCallKeysTest,
    testing::Values(KeyCase{"SameTagsInvite", "INVITE", "c1", "t1", "c1", "t1", 0, true},
                    KeyCase{"SameTagsRegister", "REGISTER", "c1", "t1", "c1", "t1", 0, true},
                    KeyCase{"RegisterToTagDiffers", "REGISTER", "c1", "t1", "c1", "t2", 0, false},
                    KeyCase{"InviteToTagDiffers", "INVITE", "c1", "t1", "c1", "t2", 1, false},
                    KeyCase{"MissingToTagMatches", "INVITE", "c1", "", "c1", "t9", 0, true},
                    KeyCase{"OtherCallId", "INVITE", "c1", "t1", "c2", "t1", 1, false},
                    KeyCase{"OtherCallIdRegister", "REGISTER", "c1", "t1", "c2", "t1", 1, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(CallTableCallbacks, HashIsTheElfHashOfTheCallId)
{
    SipCallKey* record = MakeRecord(Message("INVITE", "abc@host", "f1", "", false), false);
    EXPECT_EQ(HashCallKey(record), sdf_ivk_uaElfHash("abc@host"));
    // A record without a message releases its key and itself only.
    FreeCallKey(record);
    FreeCallKey(nullptr);
}

TEST(CallTableCallbacks, ElementReleaseGivesTheTablesReferenceBack)
{
    Sdf_st_callObject* call = nullptr;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaInitCall(&call, &err));
    sdf_ivk_uaIncRefCountCallObject(call);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 2u);
    FreeCallElement(call);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u);
    sdf_ivk_uaFreeCallObject(&call);
}

} // namespace
