/*
 * Serves slices of two in-memory lists through the block source interface. Both requests take the
 * same path: lock, log the index, fail if the limit says so, otherwise clamp the index, size the
 * block and copy the entries into library memory. A test fills the lists and limits before the
 * requests start and reads the logs once they have ended, since the mutex is held only inside the
 * two requests.
 */
#pragma once

// For tests and benchmarks: a PBX's directory and speed-dial list handed
// out in blocks of at most 100 from the element index asked, in the
// library's memory (the refresh frees each block). Records the indexes
// asked; a list can be made to fail from an index on. Header only.

#include "RefreshQVDirectoryThread.h"

#include "IPC_ClientLists.h"
#include "IPC_SpeedDial.h"
#include "IPC_UserData.h"
#include "QVUILibU.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class TDirectoryBlocksFake final : public IDirectoryBlockSource
{
public:
    struct TUser
    {
        int32_t Id;
        std::string First, Last, Phone;
        std::vector<int32_t> Buddies;
    };
    struct TSpeedDial
    {
        int32_t Id;
        std::string Name, Phone;
    };

    bool GetAddressBook(int index, IPC_Client::address_book_block& block) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        DirectoryIndexes.push_back(index);
        // The index is logged before this check, so refused requests appear in the log too. With a
        // limit of 100, index 0 is served and 100 is refused with the block left untouched.
        if (DirectoryFailsAt >= 0 && index >= DirectoryFailsAt)
            return false;
        // A negative index reads from 0 and one past the end is pulled back to the size. With 250
        // users and blocks of 100, index 200 gives 50 entries, while 250 gives none and still
        // succeeds, with null items.
        const size_t first = std::min(static_cast<size_t>(std::max(index, 0)), Users.size());
        const size_t count = std::min<size_t>(Users.size() - first, BlockSize);
        block.entries.count = static_cast<ESL_UINT32>(count);
        block.entries.items = count == 0 ? nullptr : Allocate<AddressBookEntry>(count);
        for (size_t i = 0; i < count; ++i)
        {
            const TUser& user = Users[first + i];
            AddressBookEntry& entry = block.entries.items[i];
            entry.User_ID = DB_ID{1, user.Id};
            entry.Info_.First_Name = Copy(user.First);
            entry.Info_.Last_Name = Copy(user.Last);
            // Built from the first name alone, so users with the same first name share an address.
            entry.Info_.SIPAddress = Copy(user.First + "@pbx");
            entry.Info_.BusinessPhone = Copy(user.Phone);
            entry.Info_.Profile_ID = DB_ID{0, -1};
            entry.Info_.AdmProfile_ID = DB_ID{0, -1};
            entry.Info_.OpProfile_ID = DB_ID{0, -1};
            entry.Info_.HomeSystem = 1;
            entry.Info_.PresencePolicy_.VisibleByAll_ = true;
            // Copying and count stop at the same 32: a user with 40 buddies hands out the first 32
            // and reports 32.
            for (size_t b = 0; b < user.Buddies.size() && b < 32; ++b)
                entry.BuddiesObservers_.Buddies[b] = DB_ID{1, user.Buddies[b]};
            entry.BuddiesObservers_.nBuddies = static_cast<ESL_UINT32>(std::min<size_t>(user.Buddies.size(), 32));
        }
        return true;
    }

    bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        SpeedDialIndexes.push_back(index);
        if (SpeedDialFailsAt >= 0 && index >= SpeedDialFailsAt)
            return false;
        const size_t first = std::min(static_cast<size_t>(std::max(index, 0)), SpeedDials.size());
        const size_t count = std::min<size_t>(SpeedDials.size() - first, BlockSize);
        block.entries.count = static_cast<ESL_UINT32>(count);
        block.entries.items = count == 0 ? nullptr : Allocate<SpeedDial>(count);
        for (size_t i = 0; i < count; ++i)
        {
            const TSpeedDial& dial = SpeedDials[first + i];
            SpeedDial& entry = block.entries.items[i];
            entry.ID = DB_ID{1, dial.Id};
            entry.No = dial.Id;
            entry.Name = Copy(dial.Name);
            entry.Phone = Copy(dial.Phone);
            entry.SIP_Address = Copy("");
        }
        return true;
    }

    std::vector<TUser> Users;
    std::vector<TSpeedDial> SpeedDials;
    size_t BlockSize = 100;
    // A request from that index on fails; -1: none does.
    int DirectoryFailsAt = -1;
    int SpeedDialFailsAt = -1;
    std::vector<int> DirectoryIndexes;
    std::vector<int> SpeedDialIndexes;

private:
    // Constructs each element in the raw block, so fields the caller doesn't assign hold what T{}
    // gives them, not leftover memory.
    template <class T> static T* Allocate(size_t count)
    {
        auto* items = static_cast<T*>(UDLL_XRPC_MemAlloc(count * sizeof(T)));
        for (size_t i = 0; i < count; ++i)
            new (&items[i]) T{};
        return items;
    }
    // Each string gets its own allocation, terminator included, so it can be freed separately from
    // its entry.
    static char* Copy(const std::string& text)
    {
        char* copy = static_cast<char*>(UDLL_XRPC_MemAlloc(text.size() + 1));
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }

    std::mutex FMutex;
};
