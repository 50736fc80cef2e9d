#pragma once

// For tests: connection-library exports that log on at once with the
// answers a test chose, count the log-outs and hand out profile blocks and
// the administrator program's update from fields. Header only.

#include "ClientConnect.h"

#include "IPC_ClientLists.h"
#include "IPC_UserProfiles.h"
#include "QVUILibU.h"

#include <cstring>
#include <string>
#include <vector>

class TFakeConnectionLibrary final : public IConnectionLibrary
{
public:
    int Logouts = 0;
    int32_t NextCode = 0; // the server's answer to the next log-on
    // GetUserProfiles: the profiles the PBX holds, handed out from the
    // start index in blocks of at most 100; the start indexes asked.
    std::vector<UserProfile> Profiles;
    std::vector<int> ProfileStarts;
    bool ProfilesFail = false;
    bool AdminUpdateResult = true;
    int AdminUpdates = 0;

    bool Create(const QString&, bool& mayRetry) override
    {
        mayRetry = true;
        return true;
    }
    void Destroy() override {}
    bool Login(const QString&, const QString&, bool, bool, TLoginResult& result) override
    {
        result.ResultCode = NextCode;
        result.SessionId = 77;
        result.ClientId = Int64ToId(1234);
        return true;
    }
    bool Logout(uint32_t) override { ++Logouts; return true; }
    bool Test() override { return true; }
    bool RestoreConnection(bool& retry) override { retry = false; return true; }
    bool GetLocalAddress(uint32_t&) override { return false; }
    bool GetApplicationAddress(int, uint32_t&) override { return false; }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper&) override { return false; }
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack&) override { return false; }
    bool GetAddressBook(int, IPC_Client::address_book_block&) override { return false; }
    bool GetSpeedDial(int, IPC_Client::speed_dial_block&) override { return false; }
    bool GetUserProfiles(int start, IPC_Client::user_profiles_block& block) override
    {
        ProfileStarts.push_back(start);
        if (ProfilesFail)
            return false;
        const size_t first = std::min(static_cast<size_t>(std::max(start, 0)), Profiles.size());
        const size_t count = std::min<size_t>(Profiles.size() - first, 100);
        block.entries.count = static_cast<ESL_UINT32>(count);
        block.entries.items =
            count == 0 ? nullptr : static_cast<UserProfile*>(UDLL_XRPC_MemAlloc(count * sizeof(UserProfile)));
        for (size_t i = 0; i < count; ++i)
        {
            // Texts are XRPC memory too: the block's free releases them.
            new (&block.entries.items[i]) UserProfile(Profiles[first + i]);
            const char* name = Profiles[first + i].info.Profile_Name;
            block.entries.items[i].info.Profile_Name = Copy(name != nullptr ? name : "");
            block.entries.items[i].info.Default_Password = nullptr;
            block.entries.items[i].info.VM_Default_Password = nullptr;
        }
        return true;
    }
    bool ForcedUpdateAdminUI(bool& updated) override
    {
        ++AdminUpdates;
        updated = AdminUpdateResult;
        return true;
    }
    QString LoginResultName(int32_t code) override { return QString::number(code); }
    bool IsDCXMode() override { return false; }
    void Sleep(int) override {}
    uint32_t GetTickCount() override { return Tick += 10; }

private:
    static char* Copy(const char* text)
    {
        const size_t size = std::strlen(text) + 1;
        char* copy = static_cast<char*>(UDLL_XRPC_MemAlloc(size));
        std::memcpy(copy, text, size);
        return copy;
    }

    uint32_t Tick = 1000;
};
