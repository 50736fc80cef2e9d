// Media records: fixed wire sizes whatever they hold, codec values without
// an item, and the text functions.

#include "IPC_Media.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

// The 176 bytes are 44 units of four bytes, so unit 43 is the last one. A default record and one
// with every description and codec slot filled must give the same size, because unused slots are
// sent too.
TEST(IpcMedia, MediaExtAlwaysEncodesTo176Bytes)
{
    t_media_ext empty;
    EXPECT_EQ(ipc_encode(XDR_t_media_ext, empty).size(), 176u);

    t_media_ext full;
    full.ADescr.type = MT_RTP;
    for (auto& descr : full.SIPMedia.DList)
    {
        descr.Type = SIPMEDIA_AUDIO;
        for (auto& codec : descr.Codecs)
            codec.Type = CODEC_G729AB;
    }
    const Bytes bytes = ipc_encode(XDR_t_media_ext, full);
    ASSERT_EQ(bytes.size(), 176u);
    // The last codec of the last description is the last unit.
    EXPECT_EQ(unit_at(bytes, 43), static_cast<ESL_UINT32>(CODEC_G729AB));

    t_media media;
    EXPECT_EQ(ipc_encode(XDR_t_media, media).size(), 8u * 4u);
}

TEST(IpcMedia, AddressSendsThePortZeroExtendedInItsOwnUnit)
{
    t_media_addr addr;
    addr.ip = 0xC0A80001;
    addr.port = 0xFFFF;
    // A sign-extended port would arrive as 0xFFFFFFFF; the largest 16-bit value makes that
    // difference visible.
    EXPECT_EQ(ipc_encode(XDR_t_media_addr, addr), units({0xC0A80001, 0x0000FFFF}));

    t_media_addr_descr descr;
    descr.type = MT_UNDEFINED;
    descr.id = {7, -2};
    descr.addr = addr;
    // Negative values travel as two's complement: MT_UNDEFINED is -1 and gives 0xFFFFFFFF, -2
    // gives 0xFFFFFFFE. The nested address adds its two units at the end with nothing in between.
    EXPECT_EQ(ipc_encode(XDR_t_media_addr_descr, descr),
              units({0xFFFFFFFF, 7, 0xFFFFFFFE, 0xC0A80001, 0xFFFF}));
}

TEST(IpcMedia, CodecWithoutAnItemTravelsUnchangedAndPrintsAsUnknown)
{
    t_codec_descr codec;
    // The number 2 has no item in t_media_codec. The codec routine passes it through without a
    // range check in either direction, and only the text lookup falls back.
    codec.Type = static_cast<t_media_codec>(2);
    t_codec_descr back;
    ipc_decode(XDR_t_codec_descr, ipc_encode(XDR_t_codec_descr, codec), back);
    EXPECT_EQ(static_cast<int>(back.Type), 2);

    Line_Printer printer;
    print_t_codec_descr(&printer, "codec", &back);
    EXPECT_TRUE(printer.has_line("Type=<Unknown:t_media_codec>(2)"));
}

TEST(IpcMedia, TextFunctionsNameTheItemsOnly)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The lookup returns the bare fallback text; the number in parentheses seen in the printer
    // test is added by Line_Printer. CODEC_TOTAL_ counts as an item and has its own text.
    const Case cases[] = {
        {__E2S_t_media_type(MT_UNDEFINED), "MT_UNDEFINED"},
        {__E2S_t_media_type(MT_FAX), "MT_FAX"},
        {__E2S_t_media_type(static_cast<t_media_type>(8)), "<Unknown:t_media_type>"},
        {__E2S_t_path_type(PATH_RELATIVE), "PATH_RELATIVE"},
        {__E2S_t_path_type(static_cast<t_path_type>(2)), "<Unknown:t_path_type>"},
        {__E2S_t_media_codec(CODEC_telephoneEvent), "CODEC_telephoneEvent"},
        {__E2S_t_media_codec(CODEC_TOTAL_), "CODEC_TOTAL_"},
        {__E2S_t_sip_media_descr_type(SIPMEDIA_OTHER), "SIPMEDIA_OTHER"},
        {__E2S_t_sip_media_descr_type(static_cast<t_sip_media_descr_type>(-1)),
         "<Unknown:t_sip_media_descr_type>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, c.expected);
}
