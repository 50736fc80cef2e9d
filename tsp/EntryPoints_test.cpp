#include "TspiExports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Call.h"
#include "Line.h"
#include "RegUserConfig.h"
#include "testing/TspTestSupport.h"
#include "TspiGlobals.h"

namespace {

const HTAPILINE kEntryHtLine = reinterpret_cast<HTAPILINE>(0x51);
const HTAPICALL kEntryHtCall = reinterpret_cast<HTAPICALL>(0x500);
constexpr DWORD kProviderLength = 36;   // "Kovrin QV Telephony Service Provider"

std::mutex g_completionsLock;
std::vector<std::pair<DRV_REQUESTID, LONG>> g_completions;

void RecordCompletion(DRV_REQUESTID requestId, LONG result)
{
    std::lock_guard<std::mutex> guard(g_completionsLock);
    g_completions.emplace_back(requestId, result);
}

std::vector<std::pair<DRV_REQUESTID, LONG>> Completions()
{
    std::lock_guard<std::mutex> guard(g_completionsLock);
    return g_completions;
}

std::u16string WideAt(const void* structure, DWORD offset, DWORD size)
{
    const char* base = static_cast<const char*>(structure) + offset;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), base, size);
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

// A buffer of the given total size for a TAPI structure, zero filled.
template <class T> struct Buffer
{
    explicit Buffer(DWORD total) : bytes(total < sizeof(T) ? sizeof(T) : total, 0)
    {
        get()->dwTotalSize = total;
    }
    T* get() { return reinterpret_cast<T*>(bytes.data()); }
    std::vector<unsigned char> bytes;
};

// The entry points over a line built on the recording fakes, connected,
// with the completion routine recorded.
class EntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(g_completionsLock);
            g_completions.clear();
        }
        TspiGlobals.fnCompletionProc = &RecordCompletion;
        TspiGlobals.dwPermanentProviderID = 0x12345;
        TspiGlobals.dwLineDeviceIDBase = 2;
        line.SetLineInfo(3, kEntryHtLine);
        ASSERT_TRUE(line.Initialize());
    }
    void TearDown() override { TspiGlobals.fnCompletionProc = nullptr; }

    HDRVLINE hdLine() { return reinterpret_cast<HDRVLINE>(&line); }

    HDRVCALL PlacedCall()
    {
        EXPECT_EQ(TSPI_lineMakeCall(9, hdLine(), kEntryHtCall, &placed, u"+1 (555) 123", 0, nullptr), 9);
        return placed;
    }

    FakeLink link;
    FakeTapi tapi;
    CLine line{link, tapi};
    HDRVCALL placed = nullptr;
};

TEST(NegotiateTSPIVersion, AnswersTheOneVersionFromTheHighOne)
{
    struct Case
    {
        DWORD low, high;
        LONG result;
        DWORD version;
    } cases[] = {
        {0x10003, 0x1FFFF, LINEERR_INCOMPATIBLEAPIVERSION, 0},
        {0x10003, 0x20000, 0, 0x20002},
        {0x30000, 0x30000, 0, 0x20002},
        {0, 0xFFFFFFFF, 0, 0x20002},
    };
    for (const Case& c : cases)
    {
        DWORD version = 0;
        EXPECT_EQ(TSPI_lineNegotiateTSPIVersion(0, c.low, c.high, &version), c.result) << std::hex << c.high;
        EXPECT_EQ(version, c.version) << std::hex << c.high;
    }
}

TEST(ProviderEntryPoints, EnumDevicesReportsOneLineAndNoPhonesAndInitSetsNonReentrant)
{
    DWORD lines = 7, phones = 7;
    EXPECT_EQ(TSPI_providerEnumDevices(1, &lines, &phones, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(phones, 0u);

    DWORD options = 0;
    EXPECT_EQ(TSPI_providerInit(0x20002, 4, 0, 0, 1, 0, &RecordCompletion, &options), 0);
    EXPECT_EQ(options, LINETSPIOPTION_NONREENTRANT);
    EXPECT_EQ(TSPI_providerShutdown(0x20002, 4), 0);
    TspiGlobals.fnCompletionProc = nullptr;

    char16_t name[16] = {};
    EXPECT_EQ(TSPI_providerUIIdentify(name), 0);
    EXPECT_EQ(std::u16string(name), u"QVTSP.TSP");
}

TEST(ProviderEntryPoints, ACompletionBeforeInitOnlyLogs)
{
    TspiGlobals.fnCompletionProc = nullptr;
    LogCapture log;
    TspiComplete(5, 0);
    EXPECT_TRUE(log.Contains("QVTSP: *******************************************************\n"));
    EXPECT_TRUE(log.Contains("QVTSP: *TspiGlobals.fnCompletionProc has not been assigned yet\n"));
}

TEST(ProviderEntryPoints, RemoveWithoutTheKeyReturnsZero)
{
    EXPECT_EQ(TUISPI_providerRemove(nullptr, nullptr, 1), 0);
}

TEST(ProviderEntryPoints, TheConfigurationIsOneAndItsReadAlwaysSucceeds)
{
    EXPECT_EQ(&theConfig(), &theConfig());
    EXPECT_TRUE(theConfig().Initialize());
    EXPECT_TRUE(theConfig().Initialize());
}

TEST(ProviderEntryPoints, DialogAndObsoleteEntryPointsReturnZero)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(TSPI_providerGenericDialog(nullptr, nullptr, nullptr, 0, event), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    EXPECT_EQ(TSPI_providerInstall(nullptr, 1), 0);
    EXPECT_EQ(TSPI_providerRemove(nullptr, 1), 0);
    EXPECT_EQ(TSPI_providerGenericDialogData(0, 0, nullptr, 0), 0);
    EXPECT_EQ(TSPI_providerFreeDialogInstance(nullptr), 0);
}

TEST(AppendVarString, WritesOnlyWhenTheWholeTextFits)
{
    struct Case
    {
        DWORD total;
        bool written;
    } cases[] = {{24 + 8, true}, {24 + 7, false}, {24 + 100, true}};
    for (const Case& c : cases)
    {
        Buffer<VARSTRING> buffer(c.total);
        buffer.bytes.resize(c.total + 8);
        VARSTRING* v = buffer.get();
        v->dwNeededSize = 24;
        v->dwUsedSize = 24;
        EXPECT_EQ(AppendVarString(v, &v->dwStringOffset, &v->dwStringSize, "abc"), 24u);
        EXPECT_EQ(v->dwNeededSize, 32u);
        EXPECT_EQ(v->dwUsedSize, c.written ? 32u : 24u) << c.total;
        EXPECT_EQ(v->dwStringSize, c.written ? 8u : 0u) << c.total;
        if (c.written)
        {
            EXPECT_EQ(WideAt(v, v->dwStringOffset, v->dwStringSize), u"abc");
        }
    }
}

TEST(GetDevCaps, TextsOnlyWhenBothFitAndTheFixedPartIsChecked)
{
    const DWORD needed = 382 + 2 * kProviderLength;
    struct Case
    {
        DWORD total;
        LONG result;
        DWORD used;
        bool texts;
    } cases[] = {
        {251, LINEERR_STRUCTURETOOSMALL, 0, false},
        {252, 0, 252, false},
        {needed - 1, 0, 252, false},
        {needed, 0, needed, true},
    };
    TspiGlobals.dwPermanentProviderID = 0x12345;
    TspiGlobals.dwLineDeviceIDBase = 2;
    for (const Case& c : cases)
    {
        Buffer<LINEDEVCAPS> buffer(c.total);
        LINEDEVCAPS* caps = buffer.get();
        EXPECT_EQ(TSPI_lineGetDevCaps(3, 0x20002, 0, caps), c.result) << c.total;
        EXPECT_EQ(caps->dwUsedSize, c.used) << c.total;
        if (c.result != 0)
            continue;
        EXPECT_EQ(caps->dwNeededSize, needed);
        EXPECT_EQ(caps->dwPermanentLineID, 0x23450001u);
        EXPECT_EQ(caps->dwLineFeatures, LINEFEATURE_MAKECALL);
        EXPECT_EQ(caps->dwLineStates, 0x10406CEu);
        EXPECT_EQ(caps->dwMediaModes, 0x16u);
        EXPECT_EQ(caps->dwStringFormat, STRINGFORMAT_UNICODE);
        if (c.texts)
        {
            EXPECT_EQ(caps->dwProviderInfoOffset, 252u);
            EXPECT_EQ(WideAt(caps, caps->dwProviderInfoOffset, caps->dwProviderInfoSize),
                      u"Kovrin QV Telephony Service Provider");
            EXPECT_EQ(caps->dwLineNameOffset, 254 + 2 * kProviderLength);
            EXPECT_EQ(WideAt(caps, caps->dwLineNameOffset, caps->dwLineNameSize), u"Kovrin QV Line");
        }
        else
        {
            EXPECT_EQ(caps->dwProviderInfoSize, 0u);
            EXPECT_EQ(caps->dwLineNameSize, 0u);
        }
    }
}

TEST(GetAddressCaps, FillsTheStructureAlsoForAnUnknownAddress)
{
    struct Case
    {
        DWORD address, total;
        LONG result;
        bool addressText;
    } cases[] = {
        {0, 227, LINEERR_STRUCTURETOOSMALL, false},
        {0, 228, 0, false},
        {0, 230, 0, true},
        {1, 230, LINEERR_INVALADDRESSID, true},
    };
    for (const Case& c : cases)
    {
        Buffer<LINEADDRESSCAPS> buffer(c.total);
        LINEADDRESSCAPS* caps = buffer.get();
        EXPECT_EQ(TSPI_lineGetAddressCaps(3, c.address, 0x20002, 0, caps), c.result) << c.total;
        if (c.result == LINEERR_STRUCTURETOOSMALL)
            continue;
        EXPECT_EQ(caps->dwLineDeviceID, 3u);
        EXPECT_EQ(caps->dwCallFeatures, 0xF2708FFu);
        EXPECT_EQ(caps->dwDisconnectModes, 0x818F5u);
        EXPECT_EQ(caps->dwNeededSize, 230u);
        EXPECT_EQ(caps->dwUsedSize, c.addressText ? 230u : 228u);
        EXPECT_EQ(caps->dwAddressSize, c.addressText ? 2u : 0u);
    }
}

TEST_F(EntryPointsTest, MakeCallDialsAndLeavesTheRequestPending)
{
    const HDRVCALL hdCall = PlacedCall();
    ASSERT_NE(hdCall, nullptr);
    EXPECT_EQ(hdCall, line.FindCallByHtCall(kEntryHtCall));
    const std::vector<LinkRecord> records = link.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, LinkRecord::Dial);
    EXPECT_EQ(records.back().address, "1555123");
    EXPECT_TRUE(Completions().empty());
}

TEST_F(EntryPointsTest, MakeCallOnAnotherLineOrWithoutTheClientFailsAndCompletes)
{
    HDRVCALL hdCall = nullptr;
    EXPECT_EQ(TSPI_lineMakeCall(4, reinterpret_cast<HDRVLINE>(0x99), kEntryHtCall, &hdCall, u"1", 0, nullptr), 4);
    line.Uninitialize();
    link.connectResult = false;
    EXPECT_EQ(TSPI_lineMakeCall(5, hdLine(), kEntryHtCall, &hdCall, u"1", 0, nullptr), 5);
    const auto completions = Completions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0], std::make_pair((DRV_REQUESTID)4, LINEERR_RESOURCEUNAVAIL));
    EXPECT_EQ(completions[1], std::make_pair((DRV_REQUESTID)5, LINEERR_RESOURCEUNAVAIL));
    EXPECT_EQ(hdCall, nullptr);
}

TEST_F(EntryPointsTest, CallRequestsOnAnUnknownCallCompleteWithInvalidCallHandle)
{
    const HDRVCALL unknown = reinterpret_cast<HDRVCALL>(0x4711);
    using Request = LONG (*)(DRV_REQUESTID, HDRVCALL);
    const Request requests[] = {
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineAnswer(r, c, nullptr, 0); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineAccept(r, c, nullptr, 0); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineDrop(r, c, nullptr, 0); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineHold(r, c); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineUnhold(r, c); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineSwapHold(r, c, c); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineBlindTransfer(r, c, u"200", 0); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineRedirect(r, c, u"200", 0); },
        [](DRV_REQUESTID r, HDRVCALL c) { return TSPI_lineDial(r, c, u"200", 0); },
    };
    DRV_REQUESTID id = 100;
    for (Request request : requests)
    {
        EXPECT_EQ(request(id, unknown), id);
        ++id;
    }
    const auto completions = Completions();
    ASSERT_EQ(completions.size(), std::size(requests));
    for (size_t i = 0; i < completions.size(); ++i)
        EXPECT_EQ(completions[i], std::make_pair((DRV_REQUESTID)(100 + i), LINEERR_INVALCALLHANDLE));
    EXPECT_EQ(TSPI_lineCloseCall(unknown), LINEERR_INVALCALLHANDLE);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(TSPI_lineGetCallStatus(unknown, &status), LINEERR_INVALCALLHANDLE);
}

TEST_F(EntryPointsTest, AClosedCallsHandleIsInvalid)
{
    // A call the PBX has cleared.
    const HDRVCALL hdCall = PlacedCall();
    const TID leg{7, 1};
    const QVUID handle = static_cast<CCall*>((void*)hdCall)->CallHandle;
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, handle, 0));
    for (TLegState state : {LS_ORG_ALERTED, LS_ACTIVE, LS_TRM_PROCESSING, LS_TRM_ALERT, LS_ACTIVE, LS_NULL})
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, state));
    EXPECT_EQ(TSPI_lineCloseCall(hdCall), 0);
    for (const LinkRecord& post : link.TakePosts())
        Deliver(post.value, reinterpret_cast<void*>(post.lParam));
    Buffer<LINECALLINFO> info(sizeof(LINECALLINFO));
    EXPECT_EQ(TSPI_lineGetCallInfo(hdCall, info.get()), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(TSPI_lineCloseCall(hdCall), LINEERR_INVALCALLHANDLE);
}

TEST_F(EntryPointsTest, CallRequestsCompleteOnce)
{
    const HDRVCALL hdCall = PlacedCall();
    EXPECT_EQ(TSPI_lineDrop(20, hdCall, nullptr, 0), 20);
    const auto completions = Completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], std::make_pair((DRV_REQUESTID)20, (LONG)0));
    EXPECT_EQ(link.Records().back().kind, LinkRecord::Hangup);
}

TEST_F(EntryPointsTest, GetCallInfoAppendsTheCallerIdOnlyWhenItFits)
{
    const HDRVCALL hdCall = PlacedCall();
    {
        CCall* call = line.LockCallByHandle(hdCall);
        ASSERT_NE(call, nullptr);
        std::strcpy(call->FullAddr.From.LogAddr.Phn__, "201");
        call->Unlock();
    }
    struct Case
    {
        DWORD total;
        LONG result;
        DWORD used;
        bool callerId;
    } cases[] = {
        {323, LINEERR_STRUCTURETOOSMALL, 0, false},
        {324, 0, 324, false},
        {332, 0, 332, true},
    };
    for (const Case& c : cases)
    {
        Buffer<LINECALLINFO> buffer(c.total);
        LINECALLINFO* info = buffer.get();
        EXPECT_EQ(TSPI_lineGetCallInfo(hdCall, info), c.result) << c.total;
        if (c.result != 0)
            continue;
        EXPECT_EQ(info->dwTotalSize, c.total);
        EXPECT_EQ(info->dwNeededSize, 332u);
        EXPECT_EQ(info->dwUsedSize, c.used);
        EXPECT_EQ(info->dwOrigin, LINECALLORIGIN_OUTBOUND);
        EXPECT_EQ(info->dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_UNKNOWN);
        EXPECT_EQ(info->dwTrunk, 0xFFFFFFFFu);
        EXPECT_EQ(info->dwCallerIDSize, c.callerId ? 8u : 0u);
        if (c.callerId)
        {
            EXPECT_EQ(WideAt(info, info->dwCallerIDOffset, info->dwCallerIDSize), u"201");
        }
    }
    Buffer<LINECALLSTATUS> status(sizeof(LINECALLSTATUS));
    EXPECT_EQ(TSPI_lineGetCallStatus(hdCall, status.get()), 0);
    EXPECT_EQ(status.get()->dwCallPrivilege, LINECALLPRIVILEGE_OWNER);
    EXPECT_EQ(status.get()->dwUsedSize, 56u);
}

TEST_F(EntryPointsTest, GetIdBySelectAndBufferSize)
{
    const HDRVCALL hdCall = PlacedCall();
    struct Case
    {
        DWORD select, address;
        HDRVLINE hdLine;
        HDRVCALL hdCall;
        const char16_t* deviceClass;
        DWORD total;
        LONG result;
        DWORD used;
    } cases[] = {
        {LINECALLSELECT_LINE, 0, hdLine(), nullptr, u"tapi/line", 28, 0, 28},
        {LINECALLSELECT_LINE, 0, hdLine(), nullptr, u"TAPI/Line", 24, 0, 12},
        {LINECALLSELECT_LINE, 0, hdLine(), nullptr, u"tapi/line", 23, LINEERR_STRUCTURETOOSMALL, 0},
        {LINECALLSELECT_LINE, 0, reinterpret_cast<HDRVLINE>(9), nullptr, u"tapi/line", 28, LINEERR_INVALLINEHANDLE, 0},
        {LINECALLSELECT_ADDRESS, 1, hdLine(), nullptr, u"tapi/line", 28, LINEERR_INVALADDRESSID, 0},
        {LINECALLSELECT_ADDRESS, 0, hdLine(), nullptr, u"tapi/line", 28, 0, 28},
        {LINECALLSELECT_CALL, 0, nullptr, hdCall, u"tapi/line", 28, 0, 28},
        {LINECALLSELECT_CALL, 0, nullptr, reinterpret_cast<HDRVCALL>(9), u"tapi/line", 28, LINEERR_INVALCALLHANDLE, 0},
        {LINECALLSELECT_LINE, 0, hdLine(), nullptr, u"wave/in", 28, LINEERR_NODEVICE, 0},
        {8, 0, hdLine(), nullptr, u"tapi/line", 28, LINEERR_OPERATIONFAILED, 0},
    };
    for (const Case& c : cases)
    {
        Buffer<VARSTRING> buffer(c.total);
        buffer.bytes.resize(32);
        VARSTRING* v = buffer.get();
        EXPECT_EQ(TSPI_lineGetID(c.hdLine, c.address, c.hdCall, c.select, v, c.deviceClass, nullptr), c.result)
            << c.select << " " << c.total;
        EXPECT_EQ(v->dwUsedSize, c.used) << c.select << " " << c.total;
        if (c.used == 28)
        {
            DWORD device = 0;
            std::memcpy(&device, buffer.bytes.data() + 24, 4);
            EXPECT_EQ(device, 3u);
            EXPECT_EQ(v->dwStringFormat, STRINGFORMAT_BINARY);
        }
    }
}

TEST_F(EntryPointsTest, LineQueries)
{
    Buffer<LINEADDRESSSTATUS> address(64);
    EXPECT_EQ(TSPI_lineGetAddressStatus(hdLine(), 1, address.get()), LINEERR_INVALADDRESSID);
    EXPECT_EQ(TSPI_lineGetAddressStatus(hdLine(), 0, address.get()), 0);
    EXPECT_EQ(address.get()->dwAddressFeatures, 0x23u);
    EXPECT_EQ(address.get()->dwNumActiveCalls, 0u);
    EXPECT_EQ(TSPI_lineGetAddressStatus(reinterpret_cast<HDRVLINE>(9), 0, address.get()), LINEERR_RESOURCEUNAVAIL);

    Buffer<LINEDEVSTATUS> status(88);
    EXPECT_EQ(TSPI_lineGetLineDevStatus(hdLine(), status.get()), 0);
    EXPECT_EQ(status.get()->dwDevStatusFlags, 0x5u);
    EXPECT_EQ(TSPI_lineGetLineDevStatus(reinterpret_cast<HDRVLINE>(9), status.get()), LINEERR_INVALLINEHANDLE);

    DWORD count = 0;
    EXPECT_EQ(TSPI_lineGetNumAddressIDs(hdLine(), &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(TSPI_lineSetStatusMessages(hdLine(), 1, 2), 0);
    EXPECT_EQ(TSPI_lineSetDefaultMediaDetection(hdLine(), 4), 0);
    EXPECT_EQ(TSPI_lineClose(reinterpret_cast<HDRVLINE>(9)), LINEERR_RESOURCEUNAVAIL);
    EXPECT_EQ(TSPI_lineClose(hdLine()), 0);
    EXPECT_FALSE(line.IsConnected());
}

}  // namespace
