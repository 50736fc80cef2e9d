#pragma once

// The data of the engine's configuration: the changed flags, the four file
// sections, the country table and the two message lists. The sections are
// reached through their accessors; the flags from any thread.

#include <atomic>

#include "ESL_Config.h"
#include "KPConfigRecords.h"
#include "KPCountryTable.h"
#include "KPMessageList.h"

namespace KP
{

class KPConfigInfo
{
public:
    KPConfigInfo() = default;
    KPConfigInfo(const KPConfigInfo&) = delete;
    KPConfigInfo& operator=(const KPConfigInfo&) = delete;

    // A change not yet saved, per section index 0 (the file) and 1 (the
    // message lists, never saved); index -1 is ignored and reads as false.
    void SetChanged(bool value, int index);
    bool IsChanged(int index) const;

    template <class Record> Record& Section();

    KPCountryTable& Countries() { return countries_; }
    KPMessageList& SentMessages() { return sent_; }
    KPMessageList& ReceivedMessages() { return received_; }

private:
    std::atomic<bool> changed_[2] = {false, false};
    net_config net_;
    sip_config sip_;
    audio_info audio_;
    general_info general_;
    KPCountryTable countries_;
    KPMessageList sent_;
    KPMessageList received_;
};

template <> inline net_config& KPConfigInfo::Section<net_config>() { return net_; }
template <> inline sip_config& KPConfigInfo::Section<sip_config>() { return sip_; }
template <> inline audio_info& KPConfigInfo::Section<audio_info>() { return audio_; }
template <> inline general_info& KPConfigInfo::Section<general_info>() { return general_; }

} // namespace KP
