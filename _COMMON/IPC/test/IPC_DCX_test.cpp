// Companion-application records: the bounds of the record text and of the
// status answer.

#include "IPC_DCX.h"
#include "IPC_SystemTypes.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>

using namespace ipc_checks;

TEST(IpcDCX, RecordTextOf4096BytesPassesAnd4097Fail)
{
    for (size_t n : {size_t(4096), size_t(4097)})
    {
        std::string text(n, 't');
        IPC_DCX::t_lrec record{};
        record.text = text.data();
        EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_DCX::XDR_t_lrec, record); }),
                  n == 4096 ? "none" : "invalid_size");
    }
}

TEST(IpcDCX, StatusAnswerAbove16CharactersFailsToDecode)
{
    IPC_DCX::t_DCX_stat fits{};
    ipc_decode(IPC_DCX::XDR_t_DCX_stat, units({16, 0x41414141, 0x41414141, 0x41414141, 0x41414141}),
               fits);
    EXPECT_EQ(std::string(fits.text), std::string(16, 'A'));
    IPC_DCX::t_DCX_stat_Free(&fits);

    IPC_DCX::t_DCX_stat too_long{};
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      ipc_decode(
                          IPC_DCX::XDR_t_DCX_stat,
                          units({17, 0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41000000}),
                          too_long);
                  }),
              "invalid_size");
    IPC_DCX::t_DCX_stat_Free(&too_long);
}

TEST(IpcDCX, RegistrationSendsKindAsOneSignedUnit)
{
    IPC_DCX::t_lreg registration{};
    registration.app_type = AT_QVOR;
    registration.flag = true;
    registration.kind = static_cast<IPC_DCX::t_lreg_kind>(2);
    // app_type, ip, port, process_id, param, flag, kind, text_1 (null), text_2 (null)
    EXPECT_EQ(ipc_encode(IPC_DCX::XDR_t_lreg, registration), units({36, 0, 0, 0, 0, 1, 2, 0, 0}));
}
