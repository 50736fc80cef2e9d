#pragma once

// The user's voicemail window: the tree of voicemail boxes on the left (his
// PBX box, his groups' boxes and his local boxes, all the voicemail
// centre's), the shown box's messages on the right with the player, the
// comment editor, a notification strip and the embedded recorder for
// replies. One window per program, found by its form name, freed when
// closed. Every read of boxes and messages takes the centre's lock and
// gives it back before a dialog shows. User-interface thread only.

#include "CaptureVMInterface.h"
#include "GenericClientWindowBehaviour.h"
#include "ProgramDropTarget.h"
#include "VMMessageList.h"
#include "VM_Definitions.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMimeData;
class QSplitter;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TDragHoverMonitor;
class TMediaPlayer;
class TTracker;
class TVMDropSource;

// The remembered selection of one box visited.
struct TBoxSelection
{
    TVMInternalBoxId Box = 0;
    TMessageArray Messages;
};

// Runs the window's folder dialogs modally; tests answer them. Null
// restores exec().
using TBoxViewDialogRunner = std::function<int(QDialog& dialog)>;
TBoxViewDialogRunner SetBoxViewDialogRunner(TBoxViewDialogRunner runner);

// Why a name cannot be a new box's: empty when it can. The name is trimmed.
QString BoxNameRefusal(const QString& name, const QStringList& siblingNames);

class TVM_BoxViewForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "VM_BoxViewForm";
    static constexpr int MaxBoxNameLength = 64;
    static constexpr int MaxCommentLength = 255;

    // Without devices the embedded recorder uses the program's.
    explicit TVM_BoxViewForm(QWidget* owner = nullptr, std::unique_ptr<ICapture> capture = nullptr,
                             std::unique_ptr<IPlayback> playback = nullptr);
    ~TVM_BoxViewForm() override;

    // ---- the components ----
    QWidget* TreePanel = nullptr;
    QTreeWidget* BoxTree = nullptr;
    QSplitter* TreeSplitter = nullptr;
    QWidget* ListPanel = nullptr;
    QWidget* MsgEnvelopePanel = nullptr;
    QStackedWidget* MsgNotebook = nullptr;
    QTreeView* MsgList = nullptr;
    QWidget* MessageCommentPanel = nullptr;
    QTextEdit* VMComment = nullptr;
    QLabel* EmptyBoxLabel = nullptr;
    QLabel* NotInitializedLabel = nullptr;
    QWidget* NotificationPanel = nullptr;
    QLabel* VMTickerImage = nullptr;
    QLabel* VMNotificationText = nullptr;
    QLabel* DismissNotificationPanelText = nullptr;
    QWidget* RecordPanel = nullptr;
    TCaptureVMInterface* CaptureVMInterface = nullptr;
    QWidget* PlayPanel = nullptr;
    QToolButton* bUser = nullptr;
    TTracker* TrackVolume = nullptr;
    QToolButton* VMPauseText = nullptr;
    QToolButton* VMStopText = nullptr;
    QToolButton* VMPlayText = nullptr;
    TMediaPlayer* MediaPlayer = nullptr;
    TTracker* TrackVoice = nullptr;
    QTimer* TrackTimer = nullptr;
    QMenu* BoxTreePopup = nullptr;
    QMenu* MsgListPopup = nullptr;

    QAction* actRenameBox = nullptr;
    QAction* actNewBox = nullptr;
    QAction* actDeleteBox = nullptr;
    QAction* actEmptyDeletedBox = nullptr;
    QAction* actMoveBox = nullptr;
    QAction* actCopyBox = nullptr;
    QAction* actSaveAll = nullptr;
    QAction* actBoxProperties = nullptr;
    QAction* actCompactBox = nullptr;
    QAction* actUserProperties = nullptr;
    QAction* actPlay = nullptr;
    QAction* actSaveMessage = nullptr;
    QAction* actMarkAsUnread = nullptr;
    QAction* actReply = nullptr;
    QAction* actForward = nullptr;
    QAction* actRestore = nullptr;
    QAction* actMoveMessage = nullptr;
    QAction* actCopyMessage = nullptr;
    QAction* actDeleteMessage = nullptr;
    QAction* actAddToAddressBook = nullptr;
    QAction* actCallback = nullptr;
    QAction* actNewMessage = nullptr;
    QAction* actSelectAllMessages = nullptr;

    // ---- the window state ----
    TVMInternalBoxId CurrentBox = 0;
    TVMMessageInfoBufferDynArray Messages;
    QVector<TBoxSelection> BoxSelections;
    int BusyCount = 0;
    bool RecordMode = false;
    TVMMessageId PlayedId;

    // The name of the notebook's page shown: "Default", "EmptyBox" or
    // "WaitForInit".
    QString ActivePageName() const;
    TListViewHelper& ListHelper() const { return *FHelper; }

    // ---- the window as a whole ----
    void Refresh();
    void RebuildTree();
    void SetCurrentBox(TVMInternalBoxId box);
    void UpdateAll();
    void UpdateMessages();
    void UpdateBoxActions();
    void UpdateMessageActions();
    void UpdateComment();
    // Writes the index of the box whose comment was edited, once.
    void SaveEditedNotes();
    void ApplyAppearance();
    // Kind 42 (retention) or 43 (capacity) with its record.
    void ShowNotice(const QString& text);
    // The box's tree node, or null.
    QTreeWidgetItem* FindBoxNode(TVMInternalBoxId box) const;
    // Selects and shows the box (its node).
    void SelectBox(TVMInternalBoxId box);
    // The box and the message shown and selected.
    bool SelectMessage(const TVMMessageId& id);

    // ---- box actions ----
    void RenameBoxTo(QTreeWidgetItem* node, const QString& text);
    // The checks of a new box's name, then the box made in the parent;
    // false when refused or failed (the user was told).
    bool CreateNamedBox(TVMInternalBoxId parent, const QString& name, TVMInternalBoxId* made = nullptr);
    void NewBox();
    void DeleteBox();
    void EmptyDeletedBox();
    void MoveBoxTo(TVMInternalBoxId box, TVMInternalBoxId target);
    void CopyBoxTo(TVMInternalBoxId box, TVMInternalBoxId target);
    void CompactBox();
    void SaveAll();

    // ---- the tree drags ----
    // The drag data of a box dragged from the tree (the drag itself runs
    // in BoxTree's mouse handling).
    QMimeData* BeginBoxDrag(TVMInternalBoxId box);
    void EndBoxDrag();
    // Whether the dragged box may go onto the target (copy with Ctrl).
    bool CanDropBox(TVMInternalBoxId box, TVMInternalBoxId target, bool copy) const;
    TVMDropSource& DropSource() const { return *FDropSource; }
    // The node marked as the drop target, or null.
    QTreeWidgetItem* DropTargetNode() const { return FDropTarget; }

    // ---- message actions ----
    TMessageArray GetSelectedMessageIds() const;
    void SelectMessageRow(int row);
    void Play();
    void MarkSelected(int mode);
    void Reply();
    void Forward();
    void MoveOrCopyMessages(bool copy);
    // Moves (copies) the ids from the shown box into the target.
    void TransferMessages(const TMessageArray& ids, TVMInternalBoxId target, bool copy, bool confirm = true);
    void DeleteMessages();
    void CallBack();
    void AddToAddressBook();
    void SelectAllMessages();
    // The drag of the selected messages out of the list.
    void StartMessageDrag();

    // ---- the player ----
    void StopPlayback();
    void VMPlayTextClick();
    void VMPauseTextClick();
    void VMStopTextClick();
    void TrackTimerTimer();
    void UpdatePlayControls();
    void ReadVolume();
    void TrackVolumeChanged(int position);
    void TrackVoiceStartDragThumb();
    void TrackVoiceChangedValue(int position);
    void TrackVoiceEndDragThumb();

    // ---- the embedded recorder ----
    void SetRecordMode(bool on);
    void RecorderSend();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateDropTargets();
    void OnNotify(uint32_t id, intptr_t param, void* data);
    LRESULT WindowProcedure(TMessage& message);
    void PostInterfaceUpdate();
    void LoadSettings();
    void SaveSettings();
    // Until widths are stored: the design widths, wider where a caption or
    // a typical cell in bold (an unread message) needs more; and, without a
    // stored placement, the window as wide as the tree and the columns.
    void FitUnsizedColumns(bool widenWindow);
    void RestoreTreeSettings();
    void SaveTreeSettings();
    void FirstShow();
    void UpdatePanels(unsigned flags);
    void StoreSelectionOf(TVMInternalBoxId box);
    TMessageArray RememberedSelection(TVMInternalBoxId box) const;
    TVMInternalBoxId NodeBox(const QTreeWidgetItem* node) const;
    TVMInternalBoxId ParentBox(TVMInternalBoxId box) const;
    bool IsInsideDeletedBox(TVMInternalBoxId box) const;
    bool IsInSubTree(TVMInternalBoxId box, TVMInternalBoxId root) const;
    bool ChooseTargetBox(const QString& caption, const QString& prompt, TVMInternalBoxId excluded,
                         TVMInternalBoxId start, TVMInternalBoxId& target);
    int RunDialog(QDialog& dialog);
    // A modal step (a question or a dialog) is over: true when the window
    // must not go on with it, as it was told to close or the connection
    // was lost while the step was open (the centre then reopens and
    // rebuilds its boxes, so what the step was about may be gone). Takes
    // the count of lost connections from before the step.
    bool StepInterrupted(unsigned lossesBefore) const;
    // A question of a step: its answer, mrNo when the step was interrupted.
    int AskStepConfirmation(const QString& question);
    void StopIfPlayingIn(TVMInternalBoxId box);
    void StopIfPlayingAny(const TMessageArray& ids);
    void BoxTreeContextPopup(QTreeWidgetItem* node);
    void MsgListContextPopup(const QPoint& viewportPoint, bool keyboard);
    // The drags over the tree: the answer for the point (viewport
    // coordinates) and the keys; the drop carries it out.
    void TreeDragEnter(const QMimeData* data);
    Qt::DropAction TreeDragOver(const QPoint& point, bool ctrl);
    void TreeDrop(const QPoint& point, bool ctrl);
    void SetDropTarget(QTreeWidgetItem* node);
    void HoverOverTree();
    void CommentChanged();
    void BeginBusy();
    void EndBusy();

    TGenericClientWindowBehaviour FBehaviour;
    std::unique_ptr<TListViewHelper> FHelper;
    std::unique_ptr<TDragHoverMonitor> FHover;
    // Drops on the tree and on the message list.
    std::unique_ptr<TProgramDropTarget> FTreeDropHandler;
    std::unique_ptr<TProgramDropTarget> FListDropHandler;
    TVMDropSource* FDropSource = nullptr; // owned by the window until a drag takes it
    bool FBoxShown = false;
    bool FShownOnce = false;
    bool FUpdating = false;
    bool FInterfaceUpdatePosted = false;
    bool FSeekWasPlaying = false;
    bool FSeekWasPaused = false;
    bool FSeeking = false;
    unsigned FConnectionLosses = 0;
    TVMInternalBoxId FNotesEditedBox = 0;
    std::function<void(TMediaPlayer*)> FSeekingNotify;
    TVMInternalBoxId FDraggedBox = 0;
    bool FDragEnteredFromTree = false;
    bool FDragCarriesMessages = false;
    QTreeWidgetItem* FDropTarget = nullptr;
    QPoint FPressPoint;
    bool FPressed = false;
    QPoint FLastDragPoint;
};

// Finds or makes the one window, shows and activates it; with the flag
// the newest new message (else the first box) is selected.
TVM_BoxViewForm* ShowVoiceMailView(bool selectNewest);
// The window, when there is one.
TVM_BoxViewForm* FindVoiceMailView();
// The centre's PBX notices (kind 42 "*", 43 "+") to the window's strip,
// else a popup.
void ShowVoiceMailNotice(int kind, const void* body);
// The notice's text; an unknown kind is an assertion failure.
QString VoiceMailNoticeText(int kind, int number);
