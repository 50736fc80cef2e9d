#pragma once

// The server adapters: one per PBX voice-mail box the user sees (his own
// and each of his groups'). An adapter asks the PBX for the box's content,
// takes the answer in one or more parts, applies the PBX's change notices
// and feeds the server boxes that show that PBX box. Main thread, under
// the voicemail centre's lock.

#include "QVTypes.h"
#include "VM_Generic_Box.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TQV_VM_Message;
class TVM_User;
struct Vmclient_init_resp;
struct Vmclient_mail;
struct Vmclient_urm_notify;

// The PBX's result codes: 1 OK ... 8 box full. True for 1; otherwise the
// code's text (empty for a code the PBX never gives, an assertion).
bool CheckResult(int code, QString& text);
QString ResultText(int code);

class TVM_Generic_QV_Adapter : public IVM_QV_Adapter
{
public:
    TVM_Generic_QV_Adapter(IVM_BoxOwner& owner, const TGroupId& group);
    virtual ~TVM_Generic_QV_Adapter();
    TVM_Generic_QV_Adapter(const TVM_Generic_QV_Adapter&) = delete;
    TVM_Generic_QV_Adapter& operator=(const TVM_Generic_QV_Adapter&) = delete;

    virtual bool HasData() const { return true; }
    virtual void ApplyUser(const Vmclient_init_resp&) {}
    // Must not be requesting; asks the PBX for the box's data.
    virtual void RequestData();
    // One part of the PBX's answer.
    virtual void OnInitAnswer(const Vmclient_init_resp& answer);
    // The request ends with the code: boxes ready once a complete, good
    // answer came, their caches reloaded, the centre told.
    virtual void Finish(int code);
    // Counts only once initialized.
    virtual void OnChange(const Vmclient_urm_notify& notice);

    void BindBox(TVM_Generic_QV_Box& box) override;
    void UnbindBox(TVM_Generic_QV_Box& box) override;
    const std::vector<TVM_Generic_QV_Box*>& Boxes() const { return FBoxes; }

    const TGroupId& GroupId() const { return FGroupId; }
    bool IsInitialized() const { return FInitialized; }
    bool IsRequesting() const override { return FRequesting; }
    bool IsAnswered() const override { return FAnswered; }
    int LastResult() const override { return FLastResult; }
    int32_t VersionId() const { return FVersionId; }
    int32_t TransactId() const { return FTransactId; }

protected:
    IVM_BoxOwner& Owner() const { return FOwner; }

private:
    IVM_BoxOwner& FOwner;
    TGroupId FGroupId;
    int32_t FVersionId = 0;
    int32_t FTransactId = 0;
    bool FInitialized = false;
    bool FRequesting = false;
    bool FFirstAnswerExpected = false;
    bool FAnswered = false;
    int FLastResult = 7;
    std::vector<TVM_Generic_QV_Box*> FBoxes;
};

// The user's own box; keeps the box's settings record.
class TVM_QV_User_Adapter final : public TVM_Generic_QV_Adapter
{
public:
    explicit TVM_QV_User_Adapter(IVM_BoxOwner& owner);
    ~TVM_QV_User_Adapter() override;

    bool HasData() const override { return FUser != nullptr; }
    void ApplyUser(const Vmclient_init_resp& answer) override;
    void RequestData() override;
    void OnChange(const Vmclient_urm_notify& notice) override;

    TVM_User* User() const { return FUser.get(); }

private:
    std::unique_ptr<TVM_User> FUser;
};

class TVM_QV_Group_Adapter final : public TVM_Generic_QV_Adapter
{
public:
    TVM_QV_Group_Adapter(IVM_BoxOwner& owner, const TGroupId& group) : TVM_Generic_QV_Adapter(owner, group) {}
};

// Message updates in a server box.
void AddOrUpdateServerMessage(TVM_Generic_QV_Box& box, const Vmclient_mail& mail);
void RemoveServerMessage(TVM_Generic_QV_Box& box, int32_t number);
void SetServerMessageStatus(TVM_Generic_QV_Box& box, int32_t number, uint32_t status);
