// Call-log, notification and instant-message records: empty lists, null
// notes, the message bound and the enum texts.

#include "IPC_NotifyTypes.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"
#include "XRPC_Memory.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace ipc_checks;

TEST(IpcNotifyTypes, EmptyCallRecordListDecodesToNothing)
{
    // CdrRecords_Free_Clone also releases the record's own block, so the record is built in memory
    // from XRPC_MemAlloc and not on the stack.
    void* block = XRPC_MemAlloc(sizeof(IPC_CDR2Qvor_Client::CdrRecords));
    auto* records = new (block) IPC_CDR2Qvor_Client::CdrRecords();
    // The second unit lands in id.dbID and the third is the list count. With a count of 0 the
    // items pointer stays null.
    ipc_decode(IPC_CDR2Qvor_Client::XDR_CdrRecords, units({0, 5, 0}), *records);
    EXPECT_EQ(records->id.dbID, 5);
    EXPECT_EQ(records->records.count, 0u);
    EXPECT_EQ(records->records.items, nullptr);
    IPC_CDR2Qvor_Client::CdrRecords_Free_Clone(records);
}

TEST(IpcNotifyTypes, NullNoteTravelsAsEmptyText)
{
    // A null note is sent as length 0, so the receiver cannot tell it from an empty one: decoding
    // gives an allocated empty string, which has to be freed.
    CallNoteRecord note{};
    const Bytes wire = ipc_encode(XDR_CallNoteRecord, note);
    // notableCallId, timestamp, name (length 0), note (length 0)
    EXPECT_EQ(wire, units({0, 0, 0, 0}));

    CallNoteRecord in{};
    ipc_decode(XDR_CallNoteRecord, wire, in);
    ASSERT_NE(in.note, nullptr);
    EXPECT_STREQ(in.note, "");
    CallNoteRecord_Free(&in);
    EXPECT_EQ(in.note, nullptr);
}

TEST(IpcNotifyTypes, MessageBodyAbove1024BytesFails)
{
    // The bound is checked while encoding: 1024 characters pass and 1025 raise the error. The body
    // only borrows the string's buffer, so the message must not be freed.
    for (size_t n : {size_t(1024), size_t(1025)})
    {
        std::string text(n, 'm');
        IPC_IMS_Node::ims_msg_wrapper message{};
        message.body = text.data();
        EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_IMS_Node::XDR_ims_msg_wrapper, message); }),
                  n == 1024 ? "none" : "invalid_size");
    }
}

TEST(IpcNotifyTypes, RecordWithoutHeapMembersFreesNothing)
{
    void* block = XRPC_MemAlloc(sizeof(CallNotesChanged));
    auto* changed = new (block) CallNotesChanged{7};
    // Free leaves the block and its plain fields readable. Free_Clone then gives the block back,
    // and the pointer is dead after it.
    CallNotesChanged_Free(changed);
    EXPECT_EQ(changed->notableCallId, 7);
    CallNotesChanged_Free_Clone(changed);
}

TEST(IpcNotifyTypes, EnumTextsKeepThePbxSpellings)
{
    // The text must match the item's spelling letter for letter. Zero has no item here and gets
    // the fallback.
    EXPECT_STREQ(IPC_IMS_Node::__E2S_Delivery_ACK_Type(IPC_IMS_Node::IMS_RECEPIENT_NOT_FOUND),
                 "IMS_RECEPIENT_NOT_FOUND");
    EXPECT_STREQ(
        IPC_IMS_Node::__E2S_Delivery_ACK_Type(static_cast<IPC_IMS_Node::Delivery_ACK_Type>(0)),
        "<Unknown:Delivery_ACK_Type>");
    EXPECT_STREQ(__E2S_CdrLegTypeEnum(CDR_LEG_TYPE_TIELINK), "CDR_LEG_TYPE_TIELINK");
}
