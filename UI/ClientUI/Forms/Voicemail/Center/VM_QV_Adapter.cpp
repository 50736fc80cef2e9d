#include "VM_QV_Adapter.h"

#include "AssertionFailed.h"
#include "IPC_VMClient.h"
#include "VM_Generic_Box.h"
#include "VM_Message.h"
#include "VM_User.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr const char* VMQVAdapterModule = "VM_QV_Adapter";

class TResultTexts
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Generic_QV_Adapter)

public:
    static QString Of(int code)
    {
        switch (code)
        {
        case 1:
            return tr("OK");
        case 2:
            return tr("Your voice mail box is currently locked because it is being accessed by phone");
        case 3:
            return tr("Version mismatch");
        case 4:
            return tr("You do not have access to a voice mail box. Please contact your System Administrator");
        case 5:
            return tr("The requested group does not exist. Please contact your System Administrator");
        case 6:
            return tr("You do not have access to a group mail box. Please contact your System Administrator");
        case 7:
            return tr("Unknown error encountered attempting to access voice mail box");
        case 8:
            return tr("Voice mail box is full");
        default:
            return QString();
        }
    }
};
} // namespace

QString ResultText(int code)
{
    return TResultTexts::Of(code);
}

bool CheckResult(int code, QString& text)
{
    if (code == 1)
        return true;
    QV_ASSERT(code >= 2 && code <= 8, VMQVAdapterModule);
    text = ResultText(code);
    return false;
}

// ---- the base ---------------------------------------------------------------------------------

TVM_Generic_QV_Adapter::TVM_Generic_QV_Adapter(IVM_BoxOwner& owner, const TGroupId& group)
    : FOwner(owner), FGroupId(group)
{
}

TVM_Generic_QV_Adapter::~TVM_Generic_QV_Adapter()
{
    for (TVM_Generic_QV_Box* box : FBoxes)
        box->SetAdapter(nullptr);
}

void TVM_Generic_QV_Adapter::BindBox(TVM_Generic_QV_Box& box)
{
    if (std::find(FBoxes.begin(), FBoxes.end(), &box) != FBoxes.end())
        return;
    if (box.Adapter() != nullptr && box.Adapter() != this)
        box.Adapter()->UnbindBox(box);
    FBoxes.push_back(&box);
    box.SetAdapter(this);
}

void TVM_Generic_QV_Adapter::UnbindBox(TVM_Generic_QV_Box& box)
{
    FBoxes.erase(std::remove(FBoxes.begin(), FBoxes.end(), &box), FBoxes.end());
    if (box.Adapter() == this)
        box.SetAdapter(nullptr);
}

void TVM_Generic_QV_Adapter::RequestData()
{
    QV_ASSERT(!FRequesting, VMQVAdapterModule);
    FRequesting = FOwner.SendInitRequest(FGroupId);
    FFirstAnswerExpected = true;
    FAnswered = !FRequesting;
}

void TVM_Generic_QV_Adapter::OnInitAnswer(const Vmclient_init_resp& answer)
{
    if (!FRequesting)
        return;
    if (answer.ok_ != UMRT_ok)
    {
        Finish(answer.ok_);
        return;
    }
    if (FFirstAnswerExpected)
    {
        FVersionId = answer.version_id_;
        FTransactId = answer.transact_id_;
        FFirstAnswerExpected = false;
    }
    if (answer.version_id_ != FVersionId || answer.transact_id_ != FTransactId)
    {
        Finish(UMRT_versionMismatch);
        return;
    }
    ApplyUser(answer);
    for (TVM_Generic_QV_Box* box : FBoxes)
        for (uint32_t i = 0; i < answer.mails_.count; ++i)
            AddOrUpdateServerMessage(*box, answer.mails_.items[i]);
    if (answer.more_ == 0)
        Finish(answer.ok_);
}

void TVM_Generic_QV_Adapter::Finish(int code)
{
    FRequesting = false;
    FLastResult = code;
    FAnswered = true;
    if (!FInitialized)
        FInitialized = HasData() && code == UMRT_ok;
    for (TVM_Generic_QV_Box* box : FBoxes)
        box->SetReady(FInitialized);
    if (FOwner.IsOpen())
    {
        // A copy: loading may not change the bindings, but a box that
        // fails to load must not stop the others.
        const std::vector<TVM_Generic_QV_Box*> boxes = FBoxes;
        for (TVM_Generic_QV_Box* box : boxes)
        {
            try
            {
                box->LoadSubBoxes();
            }
            catch (const std::exception&)
            {
            }
        }
    }
    FOwner.RemovePending(*this);
}

void TVM_Generic_QV_Adapter::OnChange(const Vmclient_urm_notify& notice)
{
    if (!FInitialized)
        return;
    FVersionId = notice.version_id_;
    FTransactId = notice.transact_id_;
    for (auto box = FBoxes.rbegin(); box != FBoxes.rend(); ++box)
    {
        for (uint32_t i = 0; i < notice.deleted_mail_ids_.count; ++i)
            RemoveServerMessage(**box, notice.deleted_mail_ids_.items[i]);
        for (uint32_t i = 0; i < notice.update_mails_.count; ++i)
            SetServerMessageStatus(**box, notice.update_mails_.items[i].mail_id_,
                                   static_cast<uint32_t>(notice.update_mails_.items[i].vmtype_));
        for (uint32_t i = 0; i < notice.newMails_.count; ++i)
            AddOrUpdateServerMessage(**box, notice.newMails_.items[i]);
    }
    if (notice.newMails_.count > 0)
        FOwner.NotifyNewMessages(static_cast<int>(notice.newMails_.count));
}

// ---- the user's box ---------------------------------------------------------------------------

TVM_QV_User_Adapter::TVM_QV_User_Adapter(IVM_BoxOwner& owner) : TVM_Generic_QV_Adapter(owner, GetNullGroupId()) {}

TVM_QV_User_Adapter::~TVM_QV_User_Adapter() = default;

void TVM_QV_User_Adapter::ApplyUser(const Vmclient_init_resp& answer)
{
    if (answer.user_.count > 0 && FUser == nullptr)
        FUser = std::make_unique<TVM_User>(answer.user_.items[0]);
}

void TVM_QV_User_Adapter::RequestData()
{
    TVM_Generic_QV_Adapter::RequestData();
    FUser.reset();
}

void TVM_QV_User_Adapter::OnChange(const Vmclient_urm_notify& notice)
{
    TVM_Generic_QV_Adapter::OnChange(notice);
    if (IsInitialized() && FUser != nullptr && notice.user_changes_.count > 0)
        FUser->ApplyChanges(notice.user_changes_.items, notice.user_changes_.count);
}

// ---- message updates --------------------------------------------------------------------------

void AddOrUpdateServerMessage(TVM_Generic_QV_Box& box, const Vmclient_mail& mail)
{
    if (TQV_VM_Message* message = box.FindByServerNumber(mail.mailid_))
    {
        message->AssignFromServer(mail);
        return;
    }
    auto message = std::make_unique<TQV_VM_Message>(box.Owner().Registry(), box.Handle());
    message->AssignFromServer(mail);
    box.InsertMessage(std::move(message));
}

void RemoveServerMessage(TVM_Generic_QV_Box& box, int32_t number)
{
    if (TQV_VM_Message* message = box.FindByServerNumber(number))
        box.RemoveMessage(message->Id());
}

void SetServerMessageStatus(TVM_Generic_QV_Box& box, int32_t number, uint32_t status)
{
    if (TQV_VM_Message* message = box.FindByServerNumber(number))
        message->Info().Status = status;
}
