// The right-hand side of the voicemail window: the message actions, the
// comment, the player and the embedded recorder.

#include "VM_BoxViewForm.h"

#include "AssertionFailed.h"
#include "VM_Generic_Box.h"
#include "CaptureVM.h"
#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "Tracker.h"
#include "VMDropSource.h"
#include "VMPreferences.h"
#include "VM_Box.h"
#include "VM_Center.h"
#include "WaitCursor.h"
#include "WaveOutVolume.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace vm_box_view_messages
{
// What the actions ask of the selected messages, read under the lock.
struct TSelectionFacts
{
    int Count = 0;
    bool AnyUnread = false;
    bool AnyRead = false;
    bool AnyReplyable = false;
    bool AnyPlainKnownCaller = false;
    QString CallBackText;
};

TSelectionFacts ReadSelectionFacts(const TMessageArray& ids)
{
    TSelectionFacts facts;
    facts.Count = static_cast<int>(ids.size());
    TVM_Center& center = TVM_Center::LockVMCenter();
    for (const TVMMessageId& id : ids)
    {
        const TVM_Message* message = center.Registry().FindMessageObject(id);
        if (message == nullptr)
            continue;
        if (message->IsNew())
            facts.AnyUnread = true;
        else
            facts.AnyRead = true;
        TQVEntity entity;
        if (message->GetCallerEntity(entity))
        {
            if (CanReceiveVoiceMail(entity))
                facts.AnyReplyable = true;
        }
        else if (!message->IsUnknownCaller())
            facts.AnyPlainKnownCaller = true;
        if (ids.size() == 1)
            facts.CallBackText = message->GetCallBackText();
    }
    center.Unlock();
    return facts;
}
} // namespace vm_box_view_messages

using namespace vm_box_view_messages;

TMessageArray TVM_BoxViewForm::GetSelectedMessageIds() const
{
    return FHelper ? FHelper->SelectedIds() : TMessageArray();
}

void TVM_BoxViewForm::SelectMessageRow(int row)
{
    FHelper->SelectRow(row);
    StoreSelectionOf(CurrentBox);
    PostInterfaceUpdate();
}

void TVM_BoxViewForm::UpdateMessageActions()
{
    const TMessageArray ids = GetSelectedMessageIds();
    const bool shown = FBoxShown && !IsNullBoxHandle(CurrentBox);
    const bool any = shown && !ids.isEmpty();
    const TSelectionFacts facts = any ? ReadSelectionFacts(ids) : TSelectionFacts();
    const bool canSend = shown && TVM_Center::Instance().CanSendVoiceMailTo(GetBoxGroupId(CurrentBox));
    // Qt disables a hidden action: visibility first.
    const auto set = [any](QAction* action, bool enabled, bool hideWhenDisabled = false) {
        if (hideWhenDisabled)
            action->setVisible(any && enabled);
        action->setEnabled(any && enabled);
    };
    set(actPlay, ids.size() == 1 && !RecordMode);
    set(actSaveMessage, facts.AnyUnread, true);
    set(actMarkAsUnread, facts.AnyRead, true);
    set(actReply, canSend && facts.AnyReplyable);
    set(actForward, canSend);
    set(actMoveMessage, true);
    set(actCopyMessage, true);
    set(actDeleteMessage, true);
    set(actAddToAddressBook, ids.size() == 1 && facts.AnyPlainKnownCaller, true);
    set(actCallback, ids.size() == 1 && !facts.CallBackText.isEmpty(), true);
    actCallback->setText(tr("&Call Back to %s").replace(QLatin1String("%s"), facts.CallBackText));
    actSelectAllMessages->setEnabled(shown && FHelper->RowCount() > 0 && MsgList->hasFocus());
    actRestore->setEnabled(false);
    actNewMessage->setEnabled(false);
    UpdatePlayControls();
}

void TVM_BoxViewForm::SaveEditedNotes()
{
    const TVMInternalBoxId box = std::exchange(FNotesEditedBox, 0);
    if (IsNullBoxHandle(box))
        return;
    TVM_Center& center = TVM_Center::LockVMCenter();
    try
    {
        // The notes live in the box's index; a later reload of the box
        // from its storage must find them there.
        if (TVM_Generic_Box* object = center.Registry().FindBoxObject(box); object != nullptr && object->IsAttached())
        {
            object->SaveMessages();
            center.CommitRoot();
        }
    }
    catch (const EAssertionFailed&)
    {
        center.Unlock();
        throw;
    }
    catch (const std::exception&)
    {
        // The storage refused; the notes stay in the model and go with the
        // centre's own save.
    }
    center.Unlock();
}

void TVM_BoxViewForm::UpdateComment()
{
    const TMessageArray ids = GetSelectedMessageIds();
    const bool one = ids.size() == 1;
    SaveEditedNotes();
    MessageCommentPanel->setVisible(one);
    QString notes;
    if (one)
        for (const TVMMessageInfoBuffer& message : Messages)
            if (SameMessageId(message.Id, ids.first()))
                notes = message.Info.Notes;
    if (VMComment->toPlainText() != notes)
    {
        const QSignalBlocker blocker(VMComment);
        VMComment->setPlainText(notes);
    }
}

void TVM_BoxViewForm::CommentChanged()
{
    QString text = VMComment->toPlainText();
    if (text.size() > MaxCommentLength)
    {
        text.truncate(MaxCommentLength);
        const QSignalBlocker blocker(VMComment);
        VMComment->setPlainText(text);
        VMComment->moveCursor(QTextCursor::End);
    }
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.size() != 1 || IsNullMessageId(ids.first()))
        return;
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    TVM_Center& center = TVM_Center::LockVMCenter();
    if (TVM_Message* message = center.Registry().FindMessageObject(ids.first()))
    {
        message->Info().Notes = text;
        FNotesEditedBox = CurrentBox;
    }
    center.Unlock();
    for (TVMMessageInfoBuffer& message : Messages)
        if (SameMessageId(message.Id, ids.first()))
            message.Info.Notes = text;
    MsgList->viewport()->update();
}

void TVM_BoxViewForm::MsgListContextPopup(const QPoint& viewportPoint, bool keyboard)
{
    const QModelIndex index = keyboard ? MsgList->currentIndex() : MsgList->indexAt(viewportPoint);
    if (index.isValid() && !MsgList->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        FHelper->SelectRow(index.row());
    UpdateMessageActions();
    const QPoint at = keyboard && index.isValid() ? MsgList->visualRect(index).center() : viewportPoint;
    MsgListPopup->popup(MsgList->viewport()->mapToGlobal(at));
}

void TVM_BoxViewForm::SelectAllMessages()
{
    MsgList->selectAll();
    MsgList->viewport()->update();
}

void TVM_BoxViewForm::StartMessageDrag()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.isEmpty())
        return;
    FDropSource->SetMessages(ids);
    // The drag owns the data while it runs; a fresh source takes its place.
    TVMDropSource* source = std::exchange(FDropSource, new TVMDropSource);
    source->Execute(MsgList);
}

// ---- keep, unread, delete, move and copy --------------------------------------------------------

void TVM_BoxViewForm::MarkSelected(int mode)
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.isEmpty())
        return;
    QString error;
    bool done = false;
    {
        TWaitCursor wait;
        done = ::MarkMessages(ids, mode, error);
    }
    if (!done)
        ShowError(error);
    UpdateAll();
}

void TVM_BoxViewForm::StopIfPlayingAny(const TMessageArray& ids)
{
    if (!IsNullMessageId(PlayedId) && IndexOfMessageId(ids, PlayedId) >= 0)
        StopPlayback();
}

void TVM_BoxViewForm::DeleteMessages()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.isEmpty() || IsNullBoxHandle(CurrentBox))
        return;
    const TVMInternalBoxId deleted = TVM_Center::Instance().GetDeletedBoxHandle();
    const TVMMsgConfirmations& confirm = VMCenterEnvironment().Preferences().MsgConfirmations();
    const bool toTrash = CurrentBox != deleted && !IsNullBoxHandle(deleted) && confirm.DeleteToTrash;
    bool confirmed = false;
    if (confirm.ConfirmDelete)
    {
        const int answer = AskStepConfirmation(toTrash ? tr("Are you sure you want to delete the selected messages?")
                                                       : tr("Are you sure you want to permanently delete the "
                                                            "selected messages?"));
        if (answer != mrYes)
            return;
        confirmed = true;
    }
    QString error;
    bool done = false;
    BeginBusy();
    {
        TWaitCursor wait;
        StopIfPlayingAny(ids);
        done = toTrash ? ::MoveMessages(ids, CurrentBox, deleted, error) : ::DeleteMessages(ids, error);
    }
    EndBusy();
    if (done || error.isEmpty())
    {
        Refresh();
        UpdateAll();
        return;
    }
    ShowError(tr("Failed to delete messages.\r\n\r\n%s").replace(QLatin1String("%s"), error));
    if (confirmed)
    {
        Refresh();
        UpdateAll();
    }
}

void TVM_BoxViewForm::MoveOrCopyMessages(bool copy)
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.isEmpty())
        return;
    TVMInternalBoxId target = 0;
    if (!ChooseTargetBox(copy ? tr("Copy Messages") : tr("Move Messages"),
                         copy ? tr("Copy messages to the box") : tr("Move messages to the box"),
                         copy ? 0 : CurrentBox, CurrentBox, target))
        return;
    TransferMessages(ids, target, copy);
}

void TVM_BoxViewForm::TransferMessages(const TMessageArray& ids, TVMInternalBoxId target, bool copy, bool confirm)
{
    if (ids.isEmpty() || IsNullBoxHandle(target))
        return;
    const TVMMsgConfirmations& confirmations = VMCenterEnvironment().Preferences().MsgConfirmations();
    if (confirm && (copy ? confirmations.ConfirmCopy : confirmations.ConfirmMove))
    {
        const QString question = copy ? tr("Are you sure you want to copy %d messages?")
                                      : tr("Are you sure you want to move %d messages?");
        if (AskStepConfirmation(QString(question).replace(QLatin1String("%d"), QString::number(ids.size()))) != mrYes)
            return;
    }
    StopIfPlayingAny(ids);
    const TVMInternalBoxId source = CurrentBox;
    QString error;
    bool done = false;
    setEnabled(false);
    try
    {
        done = copy ? ::CopyMessagesToBox(ids, source, target, error) : ::MoveMessages(ids, source, target, error);
    }
    catch (...)
    {
        setEnabled(true);
        throw;
    }
    setEnabled(true);
    if (!done && !error.isEmpty())
        ShowError((copy ? tr("Failed to copy messages.\r\n\r\n%s") : tr("Failed to move messages.\r\n\r\n%s"))
                      .replace(QLatin1String("%s"), error));
    Refresh();
    UpdateAll();
}

// ---- reply, forward, call back, address book ----------------------------------------------------

void TVM_BoxViewForm::Reply()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.isEmpty())
        return;
    TQVEntityDynArray recipients;
    TVM_Center& center = TVM_Center::LockVMCenter();
    for (const TVMMessageId& id : ids)
        if (const TVM_Message* message = center.Registry().FindMessageObject(id))
        {
            TQVEntity entity;
            if (message->GetCallerEntity(entity) &&
                std::none_of(recipients.begin(), recipients.end(),
                             [&entity](const TQVEntity& known) { return SameEntity(known, entity); }))
                recipients.push_back(entity);
        }
    center.Unlock();
    CaptureVMInterface->Setup(cvmReply, recipients, ids, GetNullGroupId());
    SetRecordMode(true);
}

void TVM_BoxViewForm::Forward()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (!ids.isEmpty())
        ShowCaptureVM(cvmForward, {}, ids, GetNullGroupId());
}

void TVM_BoxViewForm::CallBack()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.size() != 1)
        return;
    const QString text = ReadSelectionFacts(ids).CallBackText;
    if (text.isEmpty())
        return;
    QPoint at(2, MsgList->height() + 2);
    QWidget* origin = MsgList;
    if (const QModelIndex focused = MsgList->currentIndex(); focused.isValid())
    {
        at = MsgList->visualRect(focused).topLeft();
        origin = MsgList->viewport();
    }
    CallsServices().ShowDialDialog(1, origin->mapToGlobal(at), text);
}

void TVM_BoxViewForm::AddToAddressBook()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.size() != 1)
        return;
    QString number;
    QString name;
    TVM_Center& center = TVM_Center::LockVMCenter();
    if (const TVM_Message* message = center.Registry().FindMessageObject(ids.first()))
    {
        number = message->Info().CallerText;
        name = message->GetCallBackText();
    }
    center.Unlock();
    AddressBookServices().AddToAddressBook(name, number);
}

// ---- the player -----------------------------------------------------------------------------

void TVM_BoxViewForm::Play()
{
    const TMessageArray ids = GetSelectedMessageIds();
    if (ids.size() != 1 || RecordMode)
        return;
    StopPlayback();
    // The focused row's message when it is the selected one.
    TVMMessageId id = ids.first();
    if (const QModelIndex focused = MsgList->currentIndex(); focused.isValid())
        if (const TVMMessageInfoBuffer* row = FHelper->Row(focused.row()); row != nullptr && IndexOfMessageId(ids, row->Id) >= 0)
            id = row->Id;
    if (!::PlayMessage(*MediaPlayer, id))
    {
        UpdatePlayControls();
        return;
    }
    PlayedId = id;
    try
    {
        MediaPlayer->Notify = true;
        MediaPlayer->Play();
    }
    catch (const std::exception& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
        StopPlayback();
        return;
    }
    TrackVoice->SetMax(static_cast<int>(std::max<int64_t>(1, MediaPlayer->Length())));
    TrackVoice->SetPosition(0);
    TrackVoice->setEnabled(true);
    TrackTimer->start();
    UpdatePlayControls();
}

void TVM_BoxViewForm::StopPlayback()
{
    TrackVoice->setEnabled(false);
    TrackTimer->stop();
    ::StopPlayer(*MediaPlayer, actPlay->isEnabled());
    TrackVoice->SetPosition(0);
    PlayedId = NullMessageId();
    UpdatePlayControls();
}

void TVM_BoxViewForm::VMPlayTextClick()
{
    if (MediaPlayer->Mode() == mpPaused)
    {
        MediaPlayer->Play();
        TrackTimer->start();
        UpdatePlayControls();
        return;
    }
    actPlay->trigger();
}

void TVM_BoxViewForm::VMPauseTextClick()
{
    const TMPModes mode = MediaPlayer->Mode();
    if (mode == mpPlaying)
        MediaPlayer->Pause();
    else if (mode == mpPaused)
        MediaPlayer->Play();
    UpdatePlayControls();
}

void TVM_BoxViewForm::VMStopTextClick()
{
    const TMPModes mode = MediaPlayer->Mode();
    if (mode == mpPlaying || mode == mpPaused)
        StopPlayback();
}

void TVM_BoxViewForm::TrackTimerTimer()
{
    TrackTimer->stop();
    const TMPModes mode = MediaPlayer->Mode();
    if (mode == mpPlaying || mode == mpPaused)
    {
        TrackVoice->SetPosition(static_cast<int>(MediaPlayer->Position()));
        TrackTimer->start();
    }
    else
        StopPlayback();
    ReadVolume();
}

void TVM_BoxViewForm::UpdatePlayControls()
{
    const TMPModes mode = MediaPlayer->Mode();
    const bool busy = mode == mpPlaying || mode == mpPaused;
    VMPlayText->setEnabled(actPlay->isEnabled() && !busy);
    VMPlayText->setVisible(mode != mpPlaying);
    VMPauseText->setVisible(!VMPlayText->isVisibleTo(PlayPanel));
    VMStopText->setEnabled(mode == mpPlaying || mode == mpPaused);
    if (!busy)
        MediaPlayer->SetEnabledButtons(actPlay->isEnabled() ? 1u << btPlay : 0u);
}

void TVM_BoxViewForm::ReadVolume()
{
    uint32_t left = 0;
    uint32_t right = 0;
    if (GetWaveOutVolume(left, right) != WaveOutNoError)
    {
        TrackVolume->setEnabled(false);
        TrackVolume->SetPosition(TrackVolume->Max());
        return;
    }
    TrackVolume->setEnabled(true);
    TrackVolume->SetPosition(TrackVolume->Max() - static_cast<int>(std::max(left, right)));
}

void TVM_BoxViewForm::TrackVolumeChanged(int position)
{
    const auto value = static_cast<uint32_t>(65535 - position);
    SetWaveOutVolume(value, value);
}

void TVM_BoxViewForm::TrackVoiceStartDragThumb()
{
    MediaPlayer->Notify = false;
    FSeekingNotify = std::exchange(MediaPlayer->OnNotify, nullptr);
    TrackTimer->stop();
    const TMPModes mode = MediaPlayer->Mode();
    FSeekWasPlaying = mode == mpPlaying;
    FSeekWasPaused = mode == mpPaused;
    FSeeking = true;
    if (FSeekWasPlaying || FSeekWasPaused)
        MediaPlayer->Stop();
}

void TVM_BoxViewForm::TrackVoiceChangedValue(int position)
{
    if (TrackVoice->isEnabled())
        MediaPlayer->SetPosition(position);
}

void TVM_BoxViewForm::TrackVoiceEndDragThumb()
{
    if (!FSeeking)
        return;
    FSeeking = false;
    if (FSeekWasPlaying || FSeekWasPaused)
    {
        try
        {
            MediaPlayer->Play();
            if (FSeekWasPaused)
                MediaPlayer->Pause();
        }
        catch (const std::exception& failure)
        {
            ShowError(QString::fromUtf8(failure.what()));
        }
    }
    MediaPlayer->OnNotify = std::move(FSeekingNotify);
    MediaPlayer->Notify = true;
    TrackTimer->start();
    UpdatePlayControls();
}

// ---- the embedded recorder ----------------------------------------------------------------------

void TVM_BoxViewForm::SetRecordMode(bool on)
{
    if (RecordMode == on)
        return;
    RecordMode = on;
    UpdatePanels(FBoxShown ? GetBoxFlags(CurrentBox) : 0);
    UpdateMessageActions();
}

void TVM_BoxViewForm::RecorderSend()
{
    CaptureVMInterface->Stop();
    if (!CaptureVMInterface->Composer().CanSend())
        return;
    if (CaptureVMInterface->Send())
        SetRecordMode(false);
}
