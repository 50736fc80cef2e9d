#include "CDR2Qvor_Client_impl.h"

#include "Notification_Post.h"
#include "QVUILibU.h"

void CDR2Qvor_Client_impl::CdrRecords(::IPC_CDR2Qvor_Client::CdrRecords* argument)
{
    Post_Clone(DLLMSG_CDR_RECORDS, argument, &::IPC_CDR2Qvor_Client::CdrRecords_Free_Clone);
}

void CDR2Qvor_Client_impl::CallNotesChanged(::CallNotesChanged* argument)
{
    Post_Clone(DLLMSG_CALL_NOTES_CHANGED, argument, &::CallNotesChanged_Free_Clone);
}
