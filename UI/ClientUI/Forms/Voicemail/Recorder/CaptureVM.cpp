#include "CaptureVM.h"

#include "AppNotifications.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "VM_Definitions.h"
#include "VM_Transfer.h"
#include "WindowOpeningSize.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>

namespace vm_capture_window
{
constexpr uint32_t Notifications[] = {KM_VM_CLOSING, KM_VM_BOX_CHANGED, KM_ADDRESS_BOOK_CHANGED, KM_VM_OPENED,
                                      KM_CLOSE};
const QString PlacementSection = QStringLiteral("CaptureVM");
const QString PlacementValue = QStringLiteral("Placement");
} // namespace vm_capture_window

TCaptureVM::TCaptureVM(std::unique_ptr<ICapture> capture, std::unique_ptr<IPlayback> playback)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("CaptureVM"));
    setAttribute(Qt::WA_DeleteOnClose);
    FFrame = new TCaptureVMInterface(this, std::move(capture), std::move(playback));
    FFrame->SbCancel()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FFrame);
    connect(FFrame, &TCaptureVMInterface::SendClicked, this, &TCaptureVM::SendVM);
    setMinimumWidth(250);
    // Only the width can change.
    setFixedHeight(sizeHint().height());
    if (TAbstractStorage* storage = VMFileTransport().UserStorage())
    {
        storage->SetSection(vm_capture_window::PlacementSection);
        FPlaced = !storage->ReadString(vm_capture_window::PlacementValue, QString()).isEmpty();
        storage->ReadPlacement(vm_capture_window::PlacementValue, this);
    }
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : vm_capture_window::Notifications)
        centre.AddObserver(id, NotificationHandler<&TCaptureVM::OnNotify>(this));
}

TCaptureVM::~TCaptureVM()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : vm_capture_window::Notifications)
        centre.RemoveObserver(id, NotificationHandler<&TCaptureVM::OnNotify>(this));
    FFrame->Stop();
}

void TCaptureVM::Setup(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
                       const TGroupId& boxId)
{
    setWindowTitle(CaptureVMCaption(mode));
    // The forward's caption is long: shown whole until the user sizes it.
    if (!FPlaced)
        WidenWithinScreen(*this, CaptionFitWidth(*this));
    FFrame->Setup(mode, recipients, sourceMessages, boxId);
}

void TCaptureVM::SendVM()
{
    if (FFrame->Send())
        close();
}

void TCaptureVM::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TCaptureVM::closeEvent(QCloseEvent* event)
{
    if (TAbstractStorage* storage = VMFileTransport().UserStorage())
    {
        storage->SetSection(vm_capture_window::PlacementSection);
        storage->WritePlacement(vm_capture_window::PlacementValue, this);
    }
    QWidget::closeEvent(event);
}

void TCaptureVM::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_VM_CLOSING:
    case KM_CLOSE: close(); break;
    case KM_VM_BOX_CHANGED: FFrame->UpdateControls(); break;
    case KM_ADDRESS_BOOK_CHANGED: FFrame->FilterRecipients(); break;
    default: break;
    }
}

bool ShowCaptureVM(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
                   const TGroupId& boxId)
{
    if ((mode == cvmReply || mode == cvmForward) && sourceMessages.isEmpty())
        return false;
    auto* window = new TCaptureVM;
    window->Setup(mode, recipients, sourceMessages, boxId);
    window->show();
    return true;
}

bool ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId& boxId)
{
    return ShowCaptureVM(cvmNewMessage, recipients, {}, boxId);
}

bool ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData* data, const TGroupId& boxId)
{
    if (data == nullptr || !data->hasFormat(VMMessageFormat()))
        return false;
    try
    {
        TMessageArray ids;
        if (!ReadDroppedVoiceMessageIds(data, ids))
            return false;
        return ShowCaptureVM(cvmForward, recipients, ids, boxId);
    }
    catch (const std::exception& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
        return false;
    }
}
