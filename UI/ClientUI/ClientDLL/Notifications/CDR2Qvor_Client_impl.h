#pragma once

// The servant of CDR2Qvor_Client on the notification channel: call-log
// records and call-note changes are posted to the client program's
// receiver window (DLLMSG_CDR_RECORDS, DLLMSG_CALL_NOTES_CHANGED) with a
// clone of the record. Nothing is passed on to the telephony provider.
//
// One object per process (ESL_Singleton<CDR2Qvor_Client_impl>), returned by
// the module's factory for every connection; on_release does nothing. The
// members run on the channel's thread.

#include "ESL_Thread_Mutex.h"
#include "IPC_Client2UI.h"

template <class T> class ESL_Singleton;

class CDR2Qvor_Client_impl final : public CDR2Qvor_Client
{
public:
    void on_release() override {}
    ~CDR2Qvor_Client_impl() override = default;

    void CdrRecords(::IPC_CDR2Qvor_Client::CdrRecords* argument) override;
    void CallNotesChanged(::CallNotesChanged* argument) override;

    CDR2Qvor_Client_impl(const CDR2Qvor_Client_impl&) = delete;
    CDR2Qvor_Client_impl& operator=(const CDR2Qvor_Client_impl&) = delete;

private:
    friend class ESL_Singleton<CDR2Qvor_Client_impl>;
    CDR2Qvor_Client_impl() = default;

    ESL_Thread_Mutex lock_; // kept with the servant; no member takes it
};
