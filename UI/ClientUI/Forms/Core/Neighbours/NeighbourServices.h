#pragma once

// The services of the neighbouring subsystems in one include: each
// subsystem installs its implementation behind the interface of its header;
// until then a neutral one answers.

#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "INeighbourKeyboardMonitor.h"
#include "INeighbourPreferences.h"
#include "INeighbourVoicemail.h"

// The calls service that answers until the calls subsystem installs its own:
// empty session list, nothing bound, no phone stub, voice calls allowed and
// nothing else. Fakes derive from it and override only what they watch.
class TNeutralCallsServices : public ICallsServices
{
public:
    ISessionList& SessionList() override;
    IBoundState& BoundState() override;
    IPhoneStub& CurrentPhoneStub() override;
    void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification&) override {}
    void HandleParkResult(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    int MissedCallCount() const override { return 0; }
    void ResetMissedCalls() override {}
    void ServicesAfterSuccessLogin() override {}
    void HandleServicesChanged(const TClient_NotifyInfo&) override {}
    const TServiceInfoHolder* FindServiceById(const TGroupId&) const override { return nullptr; }
    QString GetServiceName(const TGroupId& id) const override;
    void DialCenterLoad() override {}
    void DialCenterSave() override {}
    void RegularCheck() override {}
    void HandleIMSMessage(const IPC_IMS_Node::ims_msg_wrapper&) override {}
    void HandleIMSAck(const IPC_IMS_Node::ims_msg_ack&) override {}
    void CallLogStartDownload() override {}
    void CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords&) override {}
    void CallLogUpdateCallNotes(int32_t) override {}
    bool IsVoiceCallAllowed() const override { return true; }
    bool IsChatAllowed() const override { return false; }
    bool IsIMAllowed() const override { return false; }
    bool CanCallNow() const override { return false; }
    void ShowDialDialog(int, const QPoint&, const QString&) override {}
    void ShowAgentCallbackView() override {}
    void ShowBindWizard() override {}
    void ShowParkingListView() override {}
    void ShowDevicesView() override {}
    void ShowCallLogView() override {}
};
