// File-interface proxies: the call ids and hash they send (the transfer
// interface under either of its numbers), and a listing that fails but
// still carries names reaches the caller whole.

#include "IPC_FileInterfaces.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ipc_checks;

namespace
{

// Records each call and answers with prepared result bytes (decoded with
// the member's result routine), or with nothing for a void result.
class File_Recording_Connection final : public XRPC_Connection
{
public:
    // Only what identifies the called member is kept; the arguments are ignored.
    struct Call
    {
        ESL_UINT32 id;
        ESL_UINT32 hash;
    };
    std::vector<Call> calls;
    // Must be set before a call that expects other bytes; it stays in place, so several calls can
    // share one reply.
    Bytes reply;

    // The connections live on the test's stack, so there is nothing to delete on release.
    void on_release() override {}
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void*,
             xdrproc, ESL_UINT32) override
    {
        // Recorded before decoding, so a call whose reply raises an error is still listed.
        calls.push_back({id, hash});
        // A new stream for each call reads the reply from its start again.
        IPC_Memory_Stream in(reply);
        result_routine(&in, result);
        return 1;
    }
};

} // namespace

TEST(IpcFileInterfaces, TransferProxySendsTheIdsOfTheNumberItWasGivenWithOneHash)
{
    // The calls are made in member order: open, read, write, close, length. The loop at the end
    // relies on this when it expects call m to carry member number m + 1.
    auto run = [](auto& proxy, File_Recording_Connection& connection)
    {
        IPC_File_Transfer_io::t_open open;
        IPC_File_Transfer_io::t_open_result opened;
        IPC_File_Transfer_io::t_file file;
        IPC_File_Transfer_io::t_recv_block block;
        IPC_File_Transfer_io::t_send_block send;
        IPC_File_Transfer_io::t_length length;
        connection.reply = units({1, 0, 0});
        proxy.open(&opened, &open);
        connection.reply = units({1, 0});
        proxy.read(&block, &file);
        // A single unit 1 decodes to true and answers both write and close.
        connection.reply = units({1});
        EXPECT_TRUE(proxy.write(&send));
        EXPECT_TRUE(proxy.close(&file));
        connection.reply = units({1, 77});
        proxy.length(&length, &file);
        EXPECT_EQ(length.length, 77);
        IPC_File_Transfer_io::t_recv_block_Free(&block);
    };
    File_Recording_Connection four;
    {
        // The inner scope ends the proxy before the connection it points to; the recorded calls
        // remain readable afterwards.
        File_Transfer_io_Proxy proxy(&four); // interface 4 unless told otherwise
        run(proxy, four);
    }
    File_Recording_Connection one;
    {
        File_Transfer_io_Proxy proxy(&one, 1); // the streamer's listing object's form
        run(proxy, one);
    }
    ASSERT_EQ(four.calls.size(), 5u);
    ASSERT_EQ(one.calls.size(), 5u);
    for (ESL_UINT32 m = 0; m < 5; ++m)
    {
        // An id is made of the module in the top byte, the interface in the next and the member in
        // the low half. Write is the third call, so m is 2 and the id is 0x03040003 or 0x03010003.
        // The hash does not depend on the interface number.
        EXPECT_EQ(four.calls[m].id, 0x03040001u + m);
        EXPECT_EQ(one.calls[m].id, 0x03010001u + m);
        EXPECT_EQ(four.calls[m].hash, 0xBD5BFDC8u);
        EXPECT_EQ(one.calls[m].hash, 0xBD5BFDC8u);
    }
}

TEST(IpcFileInterfaces, FileProxyDeletesThroughMemberFive)
{
    File_Recording_Connection connection;
    File_io_Proxy proxy(&connection);
    t_path path;
    // A zero unit is a false result, which the proxy returns as a plain value and not as an error.
    connection.reply = units({0});
    EXPECT_FALSE(proxy.member_5(&path));
    ASSERT_EQ(connection.calls.size(), 1u);
    EXPECT_EQ(connection.calls[0].id, 0x01010005u);
    EXPECT_EQ(connection.calls[0].hash, 0x8338D639u);
}

TEST(IpcFileInterfaces, FailedListingWithNamesIsDeliveredWhole)
{
    File_Recording_Connection connection;
    File_List_io_Proxy proxy(&connection);
    // The units are ok 0, count 1 and length 3; then come the three characters and one padding
    // byte.
    Bytes reply = units({0, 1, 3});
    reply.insert(reply.end(), {'v', 'm', '1', 0});
    connection.reply = reply;
    t_path path;
    IPC_File_List_io::t_string_array names;
    proxy.member_2(&names, &path);
    EXPECT_EQ(connection.calls[0].id, 0x16010002u);
    EXPECT_EQ(connection.calls[0].hash, 0xCF2BB62Eu);
    // The flag and the names are independent: a false ok does not empty the array, so the caller
    // has to free it in this case too.
    EXPECT_FALSE(names.ok);
    ASSERT_EQ(names.items.count, 1u);
    EXPECT_STREQ(names.items.items[0], "vm1");
    IPC_File_List_io::t_string_array_Free(&names);
}

TEST(IpcFileInterfaces, ModuleDefinitionsPlaceTheInterfacesAtTheirNumbers)
{
    EXPECT_EQ(File_Transfer_io::interface_number, 4u);
    EXPECT_EQ(File_Transfer_io::interface_numbers[0], 4u);
    EXPECT_EQ(File_Transfer_io::interface_numbers[1], 1u);
    // Members are numbered from 1 to 5 and the table is indexed by that number, so it has six
    // entries.
    EXPECT_EQ(File_Transfer_io::member_count, 6u);
    EXPECT_EQ(File_io::member_count, 8u);
    EXPECT_EQ(File_List_io::module_number, 0x16u);

    const XRPC_Module_Def& transfer = File_Transfer_io_Module<>::definition;
    EXPECT_EQ(transfer.id_, 3u);
    // The slots are indexed by interface number, so the highest number, 4, needs five of them.
    // Unused numbers such as 2 keep a slot with no members.
    EXPECT_EQ(transfer.interface_count_, 5u);
    // Both numbers lead to the one member table and hash.
    for (int number : {1, 4})
    {
        EXPECT_EQ(transfer.interfaces_[number].hash_, 0xBD5BFDC8u);
        EXPECT_EQ(transfer.interfaces_[number].member_count_, 6u);
        EXPECT_EQ(transfer.interfaces_[number].members_, File_Transfer_io_Members);
        EXPECT_EQ(transfer.interfaces_[number].factory_, nullptr); // the library serves none
    }
    EXPECT_EQ(transfer.interfaces_[2].member_count_, 0u);
    EXPECT_EQ(File_io_Module<>::definition.id_, 1u);
    EXPECT_EQ(File_List_io_Module<>::definition.id_, 0x16u);
}

namespace
{

// Exists only so that its factory has an address to compare. The module stores that address and
// nothing here calls it, so returning null does no harm.
struct Transfer_Servant final : File_Transfer_io
{
    static XRPC_Interface* create(XRPC_Dispatcher*) { return nullptr; }
    void on_release() override {}
    void open(IPC_File_Transfer_io::t_open_result*, IPC_File_Transfer_io::t_open*) override {}
    void read(IPC_File_Transfer_io::t_recv_block*, IPC_File_Transfer_io::t_file*) override {}
    bool write(IPC_File_Transfer_io::t_send_block*) override { return true; }
    bool close(IPC_File_Transfer_io::t_file*) override { return true; }
    void length(IPC_File_Transfer_io::t_length*, IPC_File_Transfer_io::t_file*) override {}
};

} // namespace

TEST(IpcFileInterfaces, OneServantClassServesBothNumbers)
{
    using Served = File_Transfer_io_Module<&Transfer_Servant::create, &Transfer_Servant::create>;
    // Each number has its own factory slot; giving the same function twice makes one class answer
    // under both.
    EXPECT_EQ(Served::definition.interfaces_[1].factory_, &Transfer_Servant::create);
    EXPECT_EQ(Served::definition.interfaces_[4].factory_, &Transfer_Servant::create);
}
