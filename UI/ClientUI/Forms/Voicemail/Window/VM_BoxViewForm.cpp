#include "VM_BoxViewForm.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "HeaderWrapper.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "VM_QV_Adapter.h"
#include "DragHoverMonitor.h"
#include "FolderTrees.h"
#include "IPC_VMClient.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "PopupNotifier.h"
#include "QVUserColorScheme.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "Tools.h"
#include "Tracker.h"
#include "TreeFolderDialogs.h"
#include "UserPropertiesDlg.h"
#include "VMDropSource.h"
#include "VM_Box.h"
#include "VM_Center.h"
#include "VM_Transfer.h"
#include "WaitCursor.h"
#include "WindowOpeningSize.h"

#include "qvplatform/win_messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDrag>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace vm_box_view
{
const QString BoxViewSection = QStringLiteral("VMBoxView");
const QChar BoxViewPathDelimiter = QLatin1Char('\\');
const QChar BoxViewPathQuote = QLatin1Char('%');
const uint32_t BoxViewNotifications[] = {KM_VM_OPENED, KM_VM_CLOSING, KM_VM_BOX_CHANGED, KM_USER_PREFERENCES_CHANGED,
                                  WM_SETTINGCHANGE};
// A box dragged inside the tree: its handle, 4 bytes.
const QString BoxDragFormat = QStringLiteral("application/x-qv-vm-box");
constexpr int BoxViewDesignTreeWidth = 170;
// The voice-mail command's tool-bar picture, as the centre's popups show it.
constexpr int BoxViewToolbarImage = 12;

// The appearance font of the user's preferences, when a user is loaded.
void ApplyVMAppearanceFont(QFont& font)
{
    TClientState& state = TClientState::Instance();
    if (!state.Loaded())
        return;
    const TGeneralAppearancePreferences& appearance = state.UserPreferences().GeneralAppearance();
    ApplyAppearanceFont(font, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
}

TBoxViewDialogRunner& BoxViewDialogRunnerSlot()
{
    static TBoxViewDialogRunner runner;
    return runner;
}

QString BoxViewStorageErrorText(TStgResult result)
{
    if (StgSucceeded(result))
        return QString();
    if (result == STG_E_LOCKVIOLATION || result == static_cast<TStgResult>(0x80030020u))
        return TVM_BoxViewForm::tr("Your QVOR is attempting to access local voice mail storage that is in use by "
                                   "another QVOR. You can close the other QVOR instance or select a new voice mail "
                                   "storage location from File | Preferences | Voice Mail");
    QString system;
    switch (result)
    {
    case STG_E_FILENOTFOUND: system = TVM_BoxViewForm::tr("The system cannot find the file specified."); break;
    case STG_E_ACCESSDENIED: system = TVM_BoxViewForm::tr("Access is denied."); break;
    case STG_E_MEDIUMFULL: system = TVM_BoxViewForm::tr("There is not enough space on the disk."); break;
    case STG_E_DOCFILECORRUPT: system = TVM_BoxViewForm::tr("The compound file is corrupt."); break;
    default:
        system = QStringLiteral("0x%1").arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0')).toUpper();
    }
    return TVM_BoxViewForm::tr("Error: %s").replace(QLatin1String("%s"), system);
}

// The box nodes: bold while new messages lie in the box or below, then
// the box's own new count " (n)" in normal weight.
class TBoxTreeDelegate final : public QStyledItemDelegate
{
public:
    TBoxTreeDelegate(TVM_BoxViewForm& form) : QStyledItemDelegate(form.BoxTree), FForm(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto box = static_cast<TVMInternalBoxId>(index.data(FolderNodeDataRole).toUInt());
        QStyleOptionViewItem styled = option;
        const bool target = FForm.DropTargetNode() != nullptr &&
                            FForm.FindBoxNode(box) == FForm.DropTargetNode();
        if (target)
        {
            styled.state |= QStyle::State_Selected;
            styled.palette.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
        }
        const int total = CountNewMessages(box, true);
        if (total > 0)
            styled.font.setBold(true);
        QStyledItemDelegate::paint(painter, styled, index);
        const int own = CountNewMessages(box, false);
        if (own <= 0)
            return;
        const QString count = QStringLiteral(" (%1)").arg(own);
        const QFontMetrics bold(styled.font);
        const QRect text = option.rect.adjusted(option.decorationSize.width() > 0 ? 0 : 0, 0, 0, 0);
        const int right = text.left() + 4 + bold.horizontalAdvance(index.data().toString());
        QFont normal = styled.font;
        normal.setBold(false);
        const QFontMetrics metrics(normal);
        painter->save();
        painter->setFont(normal);
        painter->setPen(FForm.BoxTree->palette().color(QPalette::Text));
        painter->drawText(QRect(right, option.rect.top(), metrics.horizontalAdvance(count) * 2, option.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
    }

private:
    TVM_BoxViewForm& FForm;
};

QWidget* BoxViewNamedPage(QStackedWidget* notebook, const QString& name)
{
    auto* page = new QWidget(notebook);
    page->setObjectName(name);
    notebook->addWidget(page);
    return page;
}
} // namespace vm_box_view

using namespace vm_box_view;

TBoxViewDialogRunner SetBoxViewDialogRunner(TBoxViewDialogRunner runner)
{
    return std::exchange(BoxViewDialogRunnerSlot(), std::move(runner));
}

QString BoxNameRefusal(const QString& name, const QStringList& siblingNames)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return TVM_BoxViewForm::tr("Please specify a box name. The box name cannot be blank.");
    if (trimmed.size() > TVM_BoxViewForm::MaxBoxNameLength)
        return TVM_BoxViewForm::tr("Specified box name is too long. Box name must be less than or equal %d symbols "
                                   "in length.")
            .replace(QLatin1String("%d"), QString::number(TVM_BoxViewForm::MaxBoxNameLength));
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    for (const QChar c : trimmed)
        if (c.unicode() < 32 || forbidden.contains(c))
            return TVM_BoxViewForm::tr("Please do not use any of the symbols \"%s\" in the box name")
                .replace(QLatin1String("%s"), QString(c));
    for (const QString& sibling : siblingNames)
        if (sibling.compare(trimmed, Qt::CaseInsensitive) == 0)
            return TVM_BoxViewForm::tr("A box with this name already exists. Please specify a different name.");
    return QString();
}

QString VoiceMailNoticeText(int kind, int number)
{
    switch (kind)
    {
    case NT_VoiceMailDeleted:
        return TVM_BoxViewForm::tr("Voice mail messages will be automatically deleted in %d days")
            .replace(QLatin1String("%d"), QString::number(number));
    case NT_VoiceMailCapacity:
        return TVM_BoxViewForm::tr("Your voice mail box is %d%% full.")
            .replace(QLatin1String("%d"), QString::number(number))
            .replace(QLatin1String("%%"), QLatin1String("%"));
    default: RaiseAssertionFailed("Unknown notification type", __LINE__);
    }
    return QString();
}

// ---- creation -----------------------------------------------------------------------------

TVM_BoxViewForm::TVM_BoxViewForm(QWidget* owner, std::unique_ptr<ICapture> capture,
                                 std::unique_ptr<IPlayback> playback)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QString::fromLatin1(FormName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Voice Mail"));
    resize(640, 400);
    CreateComponents();
    CaptureVMInterface = new TCaptureVMInterface(RecordPanel, std::move(capture), std::move(playback));
    CaptureVMInterface->setObjectName(QStringLiteral("CaptureVMInterface"));
    RecordPanel->layout()->addWidget(CaptureVMInterface);
    connect(CaptureVMInterface, &TCaptureVMInterface::SendClicked, this, [this] { RecorderSend(); });
    connect(CaptureVMInterface, &TCaptureVMInterface::CancelClicked, this, [this] {
        CaptureVMInterface->Cancel();
        SetRecordMode(false);
    });
    CreateActions();

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    RecordMode = false;
    FHelper = std::make_unique<TListViewHelper>(MsgList, Messages, FBoxShown);
    FHelper->Model().SetColumns({tr("!"), tr("From"), tr("Received"), tr("Length"), tr("Comment")});
    for (int tag = 0; tag < vmcColumnCount; ++tag)
        FHelper->Model().setHeaderData(tag, Qt::Horizontal, tag, ListColumnTagRole);
    FHelper->Model().CellData = [this](int dataIndex, int column, int role) -> QVariant {
        if (dataIndex < 0 || dataIndex >= Messages.size())
            return {};
        const TVMMessageInfoBuffer& message = Messages[dataIndex];
        switch (role)
        {
        case Qt::DisplayRole: return VMMessageCellText(message, column);
        case Qt::FontRole:
        {
            QFont font = MsgList->font();
            font.setWeight(IsUnreadStatus(message.Info.Status) ? QFont::Bold : QFont::Normal);
            return font;
        }
        case Qt::DecorationRole:
            if (column == vmcType)
            {
                if (IsUrgentStatus(message.Info.Status))
                    if (QImage* image = GetVoicemailUrgentImage(false))
                        return *image;
                if (IsPrivateStatus(message.Info.Status))
                    if (QImage* image = GetVoicemailPrivateImage(false))
                        return *image;
            }
            return {};
        default: return {};
        }
    };
    connect(&FHelper->Model(), &QAbstractItemModel::modelReset, this, [this] { PostInterfaceUpdate(); });
    MsgList->setModel(&FHelper->Model());
    MsgList->setItemDelegate(new TVMMessageRowDelegate(MsgList));
    connect(MsgList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { PostInterfaceUpdate(); });
    connect(MsgList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { PostInterfaceUpdate(); });
    MsgList->header()->setSectionsClickable(true);
    MsgList->header()->setSortIndicatorShown(false);
    connect(MsgList->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { FHelper->ColumnClicked(section); });
    const int rowHeight = QFontMetrics(MsgList->font()).height() + QFontMetrics(MsgList->font()).leading() + 6;
    MsgList->header()->setMinimumSectionSize(std::min(rowHeight, MsgList->header()->minimumSectionSize()));
    MsgList->header()->resizeSection(vmcType, rowHeight);
    MsgList->header()->setSectionResizeMode(vmcType, QHeaderView::Fixed);
    MsgList->header()->resizeSection(vmcFrom, 150);
    MsgList->header()->resizeSection(vmcReceived, 130);
    MsgList->header()->resizeSection(vmcLength, 70);
    MsgList->header()->resizeSection(vmcNotes, 80);
    FHelper->Model().setHeaderData(vmcType, Qt::Horizontal, int(Qt::AlignCenter), Qt::TextAlignmentRole);

    ApplyAppearance();
    LoadSettings();
    FDropSource = new TVMDropSource;
    CreateDropTargets();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : BoxViewNotifications)
        centre.AddObserver(id, NotificationHandler<&TVM_BoxViewForm::OnNotify>(this));
    UpdateAll();
}

TVM_BoxViewForm::~TVM_BoxViewForm()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : BoxViewNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TVM_BoxViewForm::OnNotify>(this));
    FBehaviour.SetPreviousProcedure({});
    TrackTimer->stop();
    FHover.reset();
    delete FDropSource;
    MsgList->setModel(nullptr);
    FHelper.reset();
}

void TVM_BoxViewForm::CreateComponents()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeSplitter = new QSplitter(Qt::Horizontal, this);
    TreeSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    TreeSplitter->setChildrenCollapsible(false);
    layout->addWidget(TreeSplitter);

    TreePanel = new QWidget(TreeSplitter);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    TreePanel->setMinimumWidth(50);
    auto* treeLayout = new QVBoxLayout(TreePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    BoxTree = new QTreeWidget(TreePanel);
    BoxTree->setObjectName(QStringLiteral("BoxTree"));
    BoxTree->setHeaderHidden(true);
    BoxTree->setFrameShape(QFrame::NoFrame);
    BoxTree->setIndentation(15);
    BoxTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BoxTree->setContextMenuPolicy(Qt::NoContextMenu);
    BoxTree->setItemDelegate(new TBoxTreeDelegate(*this));
    {
        // The selection stays as visible when the tree loses the focus.
        QPalette palette = BoxTree->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        BoxTree->setPalette(palette);
    }
    treeLayout->addWidget(BoxTree);
    BoxTree->viewport()->installEventFilter(this);
    BoxTree->installEventFilter(this);
    connect(BoxTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current != nullptr && !FUpdating)
        {
            SetCurrentBox(NodeBox(current));
            UpdateAll();
        }
    });
    connect(BoxTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (!FUpdating)
            RenameBoxTo(node, node->text(0));
    });

    ListPanel = new QWidget(TreeSplitter);
    ListPanel->setObjectName(QStringLiteral("ListPanel"));
    ListPanel->setMinimumSize(250, 100);
    auto* listLayout = new QVBoxLayout(ListPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    MsgEnvelopePanel = new QWidget(ListPanel);
    MsgEnvelopePanel->setObjectName(QStringLiteral("MsgEnvelopePanel"));
    auto* envelopeLayout = new QVBoxLayout(MsgEnvelopePanel);
    envelopeLayout->setContentsMargins(0, 0, 0, 0);
    MsgNotebook = new QStackedWidget(MsgEnvelopePanel);
    MsgNotebook->setObjectName(QStringLiteral("MsgNotebook"));
    envelopeLayout->addWidget(MsgNotebook);
    listLayout->addWidget(MsgEnvelopePanel, 1);

    QWidget* defaultPage = BoxViewNamedPage(MsgNotebook, QStringLiteral("Default"));
    auto* defaultLayout = new QVBoxLayout(defaultPage);
    defaultLayout->setContentsMargins(0, 0, 0, 0);
    defaultLayout->setSpacing(0);
    MsgList = new QTreeView(defaultPage);
    MsgList->setObjectName(QStringLiteral("MsgList"));
    MsgList->setRootIsDecorated(false);
    MsgList->setItemsExpandable(false);
    MsgList->setUniformRowHeights(true);
    MsgList->setFrameShape(QFrame::NoFrame);
    MsgList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MsgList->setSelectionBehavior(QAbstractItemView::SelectRows);
    MsgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MsgList->setAlternatingRowColors(false);
    MsgList->setContextMenuPolicy(Qt::NoContextMenu);
    MsgList->header()->setStretchLastSection(false);
    MsgList->viewport()->installEventFilter(this);
    MsgList->installEventFilter(this);
    defaultLayout->addWidget(MsgList, 1);
    MessageCommentPanel = new QWidget(defaultPage);
    MessageCommentPanel->setObjectName(QStringLiteral("MessageCommentPanel"));
    auto* commentLayout = new QHBoxLayout(MessageCommentPanel);
    commentLayout->setContentsMargins(2, 2, 2, 2);
    auto* commentImage = new QLabel(MessageCommentPanel);
    commentImage->setObjectName(QStringLiteral("VMCommentImage"));
    commentImage->setToolTip(tr("Text comment"));
    if (QImage* image = GetVoicemailNotesImage())
        commentImage->setPixmap(QPixmap::fromImage(*image));
    commentLayout->addWidget(commentImage, 0, Qt::AlignTop);
    VMComment = new QTextEdit(MessageCommentPanel);
    VMComment->setObjectName(QStringLiteral("VMComment"));
    VMComment->setAcceptRichText(false);
    VMComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    commentLayout->addWidget(VMComment, 1);
    connect(VMComment, &QTextEdit::textChanged, this, [this] { CommentChanged(); });
    defaultLayout->addWidget(MessageCommentPanel);

    QWidget* emptyPage = BoxViewNamedPage(MsgNotebook, QStringLiteral("EmptyBox"));
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    EmptyBoxLabel = new QLabel(tr("There are no voice messages to show"), emptyPage);
    EmptyBoxLabel->setObjectName(QStringLiteral("EmptyBoxLabel"));
    EmptyBoxLabel->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(EmptyBoxLabel);

    QWidget* waitPage = BoxViewNamedPage(MsgNotebook, QStringLiteral("WaitForInit"));
    auto* waitLayout = new QVBoxLayout(waitPage);
    NotInitializedLabel = new QLabel(waitPage);
    NotInitializedLabel->setObjectName(QStringLiteral("NotInitializedLabel"));
    NotInitializedLabel->setTextFormat(Qt::PlainText);
    NotInitializedLabel->setWordWrap(true);
    NotInitializedLabel->setAlignment(Qt::AlignCenter);
    waitLayout->addWidget(NotInitializedLabel);
    MsgNotebook->setCurrentIndex(2);

    NotificationPanel = new QWidget(ListPanel);
    NotificationPanel->setObjectName(QStringLiteral("NotificationPanel"));
    auto* noticeLayout = new QHBoxLayout(NotificationPanel);
    noticeLayout->setContentsMargins(4, 2, 4, 2);
    VMTickerImage = new QLabel(NotificationPanel);
    VMTickerImage->setObjectName(QStringLiteral("VMTickerImage"));
    if (QImage* image = GetVoicemailImage())
        VMTickerImage->setPixmap(QPixmap::fromImage(*image));
    noticeLayout->addWidget(VMTickerImage);
    VMNotificationText = new QLabel(NotificationPanel);
    VMNotificationText->setObjectName(QStringLiteral("VMNotificationText"));
    VMNotificationText->setTextFormat(Qt::PlainText);
    VMNotificationText->setWordWrap(true);
    noticeLayout->addWidget(VMNotificationText, 1);
    DismissNotificationPanelText = new QLabel(NotificationPanel);
    DismissNotificationPanelText->setObjectName(QStringLiteral("DismissNotificationPanelText"));
    DismissNotificationPanelText->setTextFormat(Qt::RichText);
    DismissNotificationPanelText->setCursor(Qt::PointingHandCursor);
    connect(DismissNotificationPanelText, &QLabel::linkActivated, this, [this] { NotificationPanel->hide(); });
    noticeLayout->addWidget(DismissNotificationPanelText);
    NotificationPanel->hide();
    listLayout->addWidget(NotificationPanel);

    RecordPanel = new QWidget(ListPanel);
    RecordPanel->setObjectName(QStringLiteral("RecordPanel"));
    auto* recordLayout = new QVBoxLayout(RecordPanel);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    RecordPanel->hide();
    listLayout->addWidget(RecordPanel);

    PlayPanel = new QWidget(ListPanel);
    PlayPanel->setObjectName(QStringLiteral("PlayPanel"));
    auto* playLayout = new QHBoxLayout(PlayPanel);
    playLayout->setContentsMargins(2, 2, 2, 2);
    bUser = new QToolButton(PlayPanel);
    bUser->setObjectName(QStringLiteral("bUser"));
    bUser->setToolTip(tr("Voice mail settings"));
    if (QImage* image = GetVoicemailSetupImage())
        bUser->setIcon(QIcon(QPixmap::fromImage(*image)));
    playLayout->addWidget(bUser);
    auto* volumeImage = new QLabel(PlayPanel);
    volumeImage->setObjectName(QStringLiteral("VolumeImage"));
    volumeImage->setToolTip(tr("Sound volume"));
    if (QImage* image = GetVoicemailVolumeImage())
        volumeImage->setPixmap(QPixmap::fromImage(*image));
    playLayout->addWidget(volumeImage);
    TrackVolume = new TTracker(PlayPanel);
    TrackVolume->setObjectName(QStringLiteral("TrackVolume"));
    TrackVolume->SetOrientation(jtbVertical);
    TrackVolume->SetMax(65535);
    TrackVolume->SetPosition(65535);
    TrackVolume->setFixedSize(20, 40);
    TrackVolume->onChangedValue = [this](TTracker*, int value) { TrackVolumeChanged(value); };
    playLayout->addWidget(TrackVolume);
    const auto glyphButton = [this](const char* name, const QString& glyph, const QString& hint) {
        auto* button = new QToolButton(PlayPanel);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(glyph);
        button->setToolTip(hint);
        button->setAutoRaise(true);
        return button;
    };
    VMPauseText = glyphButton("VMPauseText", QStringLiteral("\u2016"), tr("Pause"));
    VMStopText = glyphButton("VMStopText", QStringLiteral("\u25A0"), tr("Stop"));
    VMPlayText = glyphButton("VMPlayText", QStringLiteral("\u25B6"), tr("Play"));
    for (QToolButton* button : {VMPauseText, VMStopText, VMPlayText})
        playLayout->addWidget(button);
    connect(VMPlayText, &QToolButton::clicked, this, [this] { VMPlayTextClick(); });
    connect(VMPauseText, &QToolButton::clicked, this, [this] { VMPauseTextClick(); });
    connect(VMStopText, &QToolButton::clicked, this, [this] { VMStopTextClick(); });
    MediaPlayer = new TMediaPlayer(PlayPanel);
    MediaPlayer->setObjectName(QStringLiteral("MediaPlayer"));
    MediaPlayer->SetVisibleButtons(1u << btPlay | 1u << btPause | 1u << btStop);
    MediaPlayer->SetEnabledButtons(1u << btPlay);
    MediaPlayer->hide();
    MediaPlayer->OnNotify = [this](TMediaPlayer*) {
        UpdatePlayControls();
        if (MediaPlayer->Mode() != mpPlaying && MediaPlayer->Mode() != mpPaused)
            StopPlayback();
        MediaPlayer->Notify = true;
    };
    TrackVoice = new TTracker(PlayPanel);
    TrackVoice->setObjectName(QStringLiteral("TrackVoice"));
    TrackVoice->SetMax(100);
    TrackVoice->setCursor(Qt::PointingHandCursor);
    TrackVoice->SetTrackColor(QColor(255, 251, 240));
    TrackVoice->SetPassedTrackColor(QColor(16437920 & 0xFF, (16437920 >> 8) & 0xFF, (16437920 >> 16) & 0xFF));
    TrackVoice->setMinimumWidth(80);
    TrackVoice->setFixedHeight(24);
    TrackVoice->setEnabled(false);
    TrackVoice->OnStartDragThumb = [this](TTracker*) { TrackVoiceStartDragThumb(); };
    TrackVoice->onChangedValue = [this](TTracker*, int value) { TrackVoiceChangedValue(value); };
    TrackVoice->OnEndDragThumb = [this](TTracker*) { TrackVoiceEndDragThumb(); };
    playLayout->addWidget(TrackVoice, 1);
    listLayout->addWidget(PlayPanel);

    TrackTimer = new QTimer(this);
    TrackTimer->setObjectName(QStringLiteral("TrackTimer"));
    TrackTimer->setInterval(100);
    connect(TrackTimer, &QTimer::timeout, this, [this] { TrackTimerTimer(); });

    TreeSplitter->addWidget(TreePanel);
    TreeSplitter->addWidget(ListPanel);
    TreeSplitter->setStretchFactor(1, 1);
    TreeSplitter->setSizes({BoxViewDesignTreeWidth, 470});
}

void TVM_BoxViewForm::CreateActions()
{
    const auto action = [this](QAction*& field, const char* name, const QString& caption) {
        field = new QAction(caption, this);
        field->setObjectName(QString::fromLatin1(name));
        return field;
    };
    action(actRenameBox, "actRenameBox", tr("&Rename %s"));
    actRenameBox->setShortcut(QKeySequence(Qt::Key_F2));
    action(actNewBox, "actNewBox", tr("&New Box..."));
    action(actDeleteBox, "actDeleteBox", tr("&Delete %s"));
    action(actEmptyDeletedBox, "actEmptyDeletedBox", tr("&Empty %s"));
    action(actMoveBox, "actMoveBox", tr("Mo&ve %s"));
    action(actCopyBox, "actCopyBox", tr("&Copy %s"));
    action(actSaveAll, "actSaveAll", tr("Save &All Messages"));
    action(actBoxProperties, "actBoxProperties", tr("&Properties"));
    action(actCompactBox, "actCompactBox", tr("C&ompact Box"));
    action(actUserProperties, "actUserProperties", tr("&User Properties..."));
    action(actPlay, "actPlay", tr("&Play"));
    action(actSaveMessage, "actSaveMessage", tr("&Save"));
    action(actMarkAsUnread, "actMarkAsUnread", tr("Mark as &Unread"));
    action(actReply, "actReply", tr("&Reply"));
    action(actForward, "actForward", tr("&Forward"));
    action(actRestore, "actRestore", QString());
    action(actMoveMessage, "actMoveMessage", tr("&Move to Box..."));
    action(actCopyMessage, "actCopyMessage", tr("&Copy to Box..."));
    action(actDeleteMessage, "actDeleteMessage", tr("&Delete"));
    action(actAddToAddressBook, "actAddToAddressBook", tr("Add to A&ddress Book"));
    action(actCallback, "actCallback", tr("&Call Back to %s"));
    action(actNewMessage, "actNewMessage", QString());
    action(actSelectAllMessages, "actSelectAllMessages", tr("Select &All"));
    actSelectAllMessages->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    for (QAction* hidden : {actRestore, actNewMessage})
    {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }
    actBoxProperties->setEnabled(false);
    // The keys of the tree and the list are their own (Delete, Enter).
    addAction(actRenameBox);
    addAction(actSelectAllMessages);
    for (QAction* keyed : {actRenameBox, actSelectAllMessages})
        keyed->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    connect(actRenameBox, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* node = FindBoxNode(CurrentBox); node != nullptr && actRenameBox->isEnabled())
            BoxTree->editItem(node, 0);
    });
    connect(actNewBox, &QAction::triggered, this, [this] { NewBox(); });
    connect(actDeleteBox, &QAction::triggered, this, [this] { DeleteBox(); });
    connect(actEmptyDeletedBox, &QAction::triggered, this, [this] { EmptyDeletedBox(); });
    connect(actMoveBox, &QAction::triggered, this, [this] {
        const TVMInternalBoxId box = CurrentBox;
        TVMInternalBoxId target = 0;
        if (ChooseTargetBox(tr("Move Box"), tr("Move \"%s\" to the box").replace(QLatin1String("%s"), GetBoxName(box)),
                            ParentBox(box), box, target))
            MoveBoxTo(box, target);
    });
    connect(actCopyBox, &QAction::triggered, this, [this] {
        const TVMInternalBoxId box = CurrentBox;
        TVMInternalBoxId target = 0;
        if (ChooseTargetBox(tr("Copy Box"), tr("Copy \"%s\" to the box").replace(QLatin1String("%s"), GetBoxName(box)),
                            box, box, target))
            CopyBoxTo(box, target);
    });
    connect(actSaveAll, &QAction::triggered, this, [this] { SaveAll(); });
    connect(actCompactBox, &QAction::triggered, this, [this] { CompactBox(); });
    connect(actUserProperties, &QAction::triggered, this, [this] { ShowUserProperties(this); });
    connect(bUser, &QToolButton::clicked, actUserProperties, &QAction::trigger);
    connect(actPlay, &QAction::triggered, this, [this] { Play(); });
    connect(actSaveMessage, &QAction::triggered, this, [this] { MarkSelected(0); });
    connect(actMarkAsUnread, &QAction::triggered, this, [this] { MarkSelected(1); });
    connect(actReply, &QAction::triggered, this, [this] { Reply(); });
    connect(actForward, &QAction::triggered, this, [this] { Forward(); });
    connect(actMoveMessage, &QAction::triggered, this, [this] { MoveOrCopyMessages(false); });
    connect(actCopyMessage, &QAction::triggered, this, [this] { MoveOrCopyMessages(true); });
    connect(actDeleteMessage, &QAction::triggered, this, [this] { DeleteMessages(); });
    connect(actCallback, &QAction::triggered, this, [this] { CallBack(); });
    connect(actAddToAddressBook, &QAction::triggered, this, [this] { AddToAddressBook(); });
    connect(actSelectAllMessages, &QAction::triggered, this, [this] { SelectAllMessages(); });

    BoxTreePopup = new QMenu(this);
    BoxTreePopup->setObjectName(QStringLiteral("BoxTreePopup"));
    BoxTreePopup->addActions({actRenameBox, actNewBox, actDeleteBox, actEmptyDeletedBox});
    BoxTreePopup->addSeparator();
    BoxTreePopup->addActions({actMoveBox, actCopyBox});
    BoxTreePopup->addSeparator();
    BoxTreePopup->addAction(actSaveAll);
    BoxTreePopup->addSeparator();
    BoxTreePopup->addActions({actBoxProperties, actCompactBox});

    MsgListPopup = new QMenu(this);
    MsgListPopup->setObjectName(QStringLiteral("MsgListPopup"));
    MsgListPopup->addActions({actPlay, actSaveMessage, actMarkAsUnread});
    MsgListPopup->addSeparator();
    MsgListPopup->addActions({actReply, actForward, actRestore});
    MsgListPopup->addSeparator();
    MsgListPopup->addActions({actCopyMessage, actMoveMessage, actDeleteMessage});
    MsgListPopup->addSeparator();
    MsgListPopup->addActions({actAddToAddressBook, actCallback});
    MsgListPopup->addSeparator();
    MsgListPopup->addAction(actNewMessage);
    MsgListPopup->addSeparator();
    MsgListPopup->addAction(actSelectAllMessages);
}

void TVM_BoxViewForm::CreateDropTargets()
{
    FHover = std::make_unique<TDragHoverMonitor>([this](TDragHoverMonitor*) { HoverOverTree(); });
    const std::uint32_t messages = FormatOfMimeType(VMMessageFormat());
    // The tree takes the list's messages and its own boxes: each moves to
    // the box under the drag, or is copied with Ctrl; the window makes the
    // move, the source is told of a copy.
    QWidget* tree = BoxTree->viewport();
    TProgramDropTarget::TRules treeRules;
    treeRules.Takes = [this](const QMimeData* data)
    {
        TreeDragEnter(data);
        return FDragCarriesMessages || FDragEnteredFromTree;
    };
    treeRules.EffectAt = [this, tree](const QMimeData*, const QPoint& screenPoint,
                                      std::uint32_t keyState) -> std::uint32_t
    {
        switch (TreeDragOver(tree->mapFromGlobal(screenPoint), (keyState & MK_CONTROL) != 0))
        {
        case Qt::CopyAction: return DROPEFFECT_COPY;
        case Qt::MoveAction: return DROPEFFECT_MOVE;
        default: return DROPEFFECT_NONE;
        }
    };
    treeRules.Dropped = [this, tree](const QMimeData*, const QPoint& screenPoint, std::uint32_t keyState)
    { TreeDrop(tree->mapFromGlobal(screenPoint), (keyState & MK_CONTROL) != 0); };
    treeRules.Ended = [this]
    {
        SetDropTarget(nullptr);
        FHover->Stop();
    };
    FTreeDropHandler =
        std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{tree}, std::move(treeRules));
    FTreeDropHandler->Handler().AddFormat(messages, TYMED_ISTREAM);
    FTreeDropHandler->Handler().AddFormat(FormatOfMimeType(BoxDragFormat));
    // Voice messages are always welcome on the list, and stay where they are.
    TProgramDropTarget::TRules listRules;
    listRules.Takes = [](const QMimeData* data) { return data != nullptr && data->hasFormat(VMMessageFormat()); };
    listRules.EffectAt = [](const QMimeData*, const QPoint&, std::uint32_t) { return DROPEFFECT_MOVE; };
    FListDropHandler = std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{MsgList->viewport()},
                                                            std::move(listRules));
    FListDropHandler->Handler().AddFormat(messages, TYMED_ISTREAM);
}

// ---- notifications and messages ---------------------------------------------------------------

void TVM_BoxViewForm::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_VM_OPENED:
        FirstShow();
        return;
    case KM_VM_CLOSING:
        SaveEditedNotes();
        StopPlayback();
        CaptureVMInterface->Stop();
        SetRecordMode(false);
        SaveSettings();
        SaveTreeSettings();
        Refresh();
        return;
    case KM_VM_BOX_CHANGED: Refresh(); return;
    default: ApplyAppearance(); return;
    }
}

LRESULT TVM_BoxViewForm::WindowProcedure(TMessage& message)
{
    if (message.Msg == KM_CONNECTION_LOST)
    {
        // Ends the steps whose question is open now (StepInterrupted).
        ++FConnectionLosses;
        return 0;
    }
    if (message.Msg == KMP_UPDATE_VM_MSG_INTERFACE)
    {
        FInterfaceUpdatePosted = false;
        UpdateMessageActions();
        UpdateComment();
        MsgList->viewport()->update();
        return 0;
    }
    return 0;
}

void TVM_BoxViewForm::PostInterfaceUpdate()
{
    if (FInterfaceUpdatePosted || FBehaviour.Handle() == nullptr)
        return;
    FInterfaceUpdatePosted = PostMessageA(FBehaviour.Handle(), KMP_UPDATE_VM_MSG_INTERFACE, 0, 0);
}

bool TVM_BoxViewForm::StepInterrupted(unsigned lossesBefore) const
{
    return FBehaviour.CloseRequested() || ApplicationTerminated() || FConnectionLosses != lossesBefore;
}

int TVM_BoxViewForm::AskStepConfirmation(const QString& question)
{
    const unsigned losses = FConnectionLosses;
    const int answer = AskConfirmation(question);
    return StepInterrupted(losses) ? mrNo : answer;
}

void TVM_BoxViewForm::BeginBusy()
{
    ++BusyCount;
}

void TVM_BoxViewForm::EndBusy()
{
    if (BusyCount > 0)
        --BusyCount;
}

int TVM_BoxViewForm::RunDialog(QDialog& dialog)
{
    if (BoxViewDialogRunnerSlot())
        return BoxViewDialogRunnerSlot()(dialog);
    return dialog.exec();
}

bool TVM_BoxViewForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        // FormActivate: the repeating voice-mail sound has done its job.
        TVM_Center::Instance().StopNewMessageSound();
    return QWidget::event(event);
}

void TVM_BoxViewForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FShownOnce)
    {
        FShownOnce = true;
        FirstShow();
    }
}

void TVM_BoxViewForm::FirstShow()
{
    Refresh();
    RestoreTreeSettings();
    UpdateAll();
    ReadVolume();
}

void TVM_BoxViewForm::closeEvent(QCloseEvent* event)
{
    SaveEditedNotes();
    StopPlayback();
    CaptureVMInterface->Stop();
    SaveSettings();
    SaveTreeSettings();
    QWidget::closeEvent(event);
}

// ---- settings ---------------------------------------------------------------------------------

namespace vm_box_view
{
const QStringList BoxViewColumnKeys = {QStringLiteral("Type"), QStringLiteral("From"), QStringLiteral("Received"),
                                QStringLiteral("Length"), QStringLiteral("Notes")};
} // namespace vm_box_view

void TVM_BoxViewForm::LoadSettings()
{
    TAbstractStorage* storage = VMFileTransport().UserStorage();
    if (storage == nullptr)
        return;
    storage->SetSection(BoxViewSection);
    const int width = storage->ReadInteger(QStringLiteral("BoxTreeWidth"), BoxViewDesignTreeWidth);
    TreeSplitter->setSizes({std::max(1, width), std::max(250, this->width() - std::max(1, width))});
    const bool placed = !storage->ReadString(QStringLiteral("Placement"), QString()).isEmpty();
    storage->ReadPlacement(QStringLiteral("Placement"), this);
    TListViewHeaderWrapper wrapper(MsgList);
    try
    {
        RestoreListViewColumnOrder(storage->ReadString(QStringLiteral("HeaderOrder"), QString()), BoxViewColumnKeys,
                                   wrapper);
    }
    catch (const std::out_of_range&)
    {
    }
    const QString widths = storage->ReadString(QStringLiteral("HeaderWidths"), QString());
    RestoreListViewHeaderWidths(widths, BoxViewColumnKeys, *MsgList->header());
    MsgList->header()->resizeSection(vmcType, MsgList->header()->sectionSize(vmcType));
    if (widths.isEmpty())
        FitUnsizedColumns(!placed);
    FHelper->SetSortColumn(storage->ReadInteger(QStringLiteral("SortColumn"), vmcReceived));
    FHelper->SortAscending = storage->ReadBool(QStringLiteral("SortAscending"), false);
}

void TVM_BoxViewForm::FitUnsizedColumns(bool widenWindow)
{
    QHeaderView* header = MsgList->header();
    QFont bold = MsgList->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics cells(bold);
    const QFontMetrics captions(header->font());
    // The row delegate writes a quarter of the row height in and stops two
    // pixels short; a caption has the style's margins.
    const QFontMetrics plain(MsgList->font());
    const int cellRoom = (plain.height() + plain.leading() + 6) / 4 + 4;
    const int captionRoom = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    // Typical cells: an international number, a date and time of two
    // digits each, a message of most of an hour.
    const QString samples[vmcColumnCount] = {
        QString(), QStringLiteral("+49 301 2345 6789"),
        QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat),
        QStringLiteral("59.59"), QString()};
    int total = 0;
    for (int column = 0; column < vmcColumnCount; ++column)
    {
        if (column != vmcType)
        {
            const QString caption = FHelper->Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            const int sample = samples[column].isEmpty() ? 0 : cells.horizontalAdvance(samples[column]) + cellRoom;
            const int fitted =
                std::max({header->sectionSize(column), captions.horizontalAdvance(caption) + captionRoom, sample});
            header->resizeSection(column, fitted);
        }
        total += header->sectionSize(column);
    }
    if (!widenWindow)
        return;
    // The tree, the splitter's handle, the list's frame and a vertical
    // scroll bar beside the columns.
    const int tree = std::max(1, TreeSplitter->sizes().value(0, TreePanel->width()));
    const int chrome = tree + TreeSplitter->handleWidth() + 2 * MsgList->frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    WidenWithinScreen(*this, total + chrome);
    // The room gained goes to the list, not the tree.
    TreeSplitter->setSizes({tree, std::max(250, width() - tree)});
}

void TVM_BoxViewForm::SaveSettings()
{
    TAbstractStorage* storage = VMFileTransport().UserStorage();
    if (storage == nullptr)
        return;
    storage->SetSection(BoxViewSection);
    storage->WriteInteger(QStringLiteral("BoxTreeWidth"), std::max(1, TreePanel->width()));
    storage->WritePlacement(QStringLiteral("Placement"), this);
    storage->WriteString(QStringLiteral("HeaderOrder"), ListViewColumnOrderToStr(BoxViewColumnKeys, *MsgList->header()));
    storage->WriteString(QStringLiteral("HeaderWidths"), ListViewHeaderWidthsToStr(BoxViewColumnKeys, *MsgList->header()));
    storage->WriteInteger(QStringLiteral("SortColumn"), FHelper->SortColumn());
    storage->WriteBool(QStringLiteral("SortAscending"), FHelper->SortAscending);
}

void TVM_BoxViewForm::RestoreTreeSettings()
{
    TAbstractStorage* storage = VMFileTransport().UserStorage();
    if (storage == nullptr || BoxTree->topLevelItemCount() == 0)
        return;
    storage->SetSection(BoxViewSection);
    QStringList expanded;
    storage->ReadStrings(expanded, QStringLiteral("ExpandedBoxes_"));
    const QString selected = storage->ReadString(QStringLiteral("SelectedBox"), QString());
    FUpdating = true;
    RestoreExpandedTreeNodes(*BoxTree, BoxViewPathDelimiter, BoxViewPathQuote, expanded);
    FUpdating = false;
    if (QTreeWidgetItem* node = FindTreeNodeByPath(*BoxTree, BoxViewPathDelimiter, BoxViewPathQuote, selected))
        SelectBox(NodeBox(node));
    else if (selected.isEmpty())
        // The first time the user's own PBX box is what he wants to see.
        for (TVMInternalBoxId box : GetSubBoxHandles(NodeBox(BoxTree->topLevelItem(0))))
            if (IsServerBox(box))
            {
                SelectBox(box);
                break;
            }
}

void TVM_BoxViewForm::SaveTreeSettings()
{
    TAbstractStorage* storage = VMFileTransport().UserStorage();
    if (storage == nullptr || BoxTree->topLevelItemCount() == 0)
        return;
    storage->SetSection(BoxViewSection);
    QStringList expanded;
    SaveExpandedTreeNodes(*BoxTree, BoxViewPathDelimiter, BoxViewPathQuote, expanded);
    storage->WriteStrings(expanded, QStringLiteral("ExpandedBoxes_"));
    storage->WriteString(QStringLiteral("SelectedBox"), GetSelectedTreeNodePath(*BoxTree, BoxViewPathDelimiter, BoxViewPathQuote));
}

void TVM_BoxViewForm::ApplyAppearance()
{
    QFont font = this->font();
    ApplyVMAppearanceFont(font);
    setFont(font);
    BoxTree->setFont(font);
    MsgEnvelopePanel->setFont(font);
    MsgList->setFont(font);
    const QFontMetrics metrics(font);
    VMComment->setFixedHeight(metrics.lineSpacing() * 2 + 8);
    for (QWidget* panel : {static_cast<QWidget*>(BoxTree), MsgEnvelopePanel, static_cast<QWidget*>(MsgList)})
    {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Base, VoicemailListColor);
        palette.setColor(QPalette::Window, VoicemailListColor);
        palette.setColor(QPalette::Text, VoicemailTextColor);
        palette.setColor(QPalette::Highlight, VoicemailSelectedRowColor);
        palette.setColor(QPalette::HighlightedText, VoicemailSelectedTextColor);
        palette.setColor(QPalette::Inactive, QPalette::Highlight, VoicemailSelectedRowColor);
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, VoicemailSelectedTextColor);
        panel->setPalette(palette);
        panel->setAutoFillBackground(true);
    }
    DismissNotificationPanelText->setText(QStringLiteral("<a href=\"dismiss\">%1</a>").arg(tr("Dismiss")));
    EmptyBoxLabel->setText(tr("There are no voice messages to show"));
}

// ---- the tree -----------------------------------------------------------------------------------

TVMInternalBoxId TVM_BoxViewForm::NodeBox(const QTreeWidgetItem* node) const
{
    return node == nullptr ? 0 : static_cast<TVMInternalBoxId>(node->data(0, FolderNodeDataRole).toUInt());
}

QTreeWidgetItem* TVM_BoxViewForm::FindBoxNode(TVMInternalBoxId box) const
{
    if (IsNullBoxHandle(box))
        return nullptr;
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < BoxTree->topLevelItemCount(); ++i)
        pending << BoxTree->topLevelItem(i);
    while (!pending.isEmpty())
    {
        QTreeWidgetItem* node = pending.takeFirst();
        if (NodeBox(node) == box)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    return nullptr;
}

TVMInternalBoxId TVM_BoxViewForm::ParentBox(TVMInternalBoxId box) const
{
    const QTreeWidgetItem* node = FindBoxNode(box);
    return node == nullptr ? 0 : NodeBox(node->parent());
}

bool TVM_BoxViewForm::IsInSubTree(TVMInternalBoxId box, TVMInternalBoxId root) const
{
    for (const QTreeWidgetItem* node = FindBoxNode(box); node != nullptr; node = node->parent())
        if (NodeBox(node) == root)
            return true;
    return false;
}

bool TVM_BoxViewForm::IsInsideDeletedBox(TVMInternalBoxId box) const
{
    const TVMInternalBoxId deleted = TVM_Center::Instance().GetDeletedBoxHandle();
    return !IsNullBoxHandle(deleted) && IsInSubTree(box, deleted);
}

namespace vm_box_view
{
void AddBoxNodes(QTreeWidgetItem* node, TVM_Generic_Box& box)
{
    node->setText(0, box.GetDisplayName());
    node->setData(0, FolderNodeDataRole, static_cast<uint>(box.Handle()));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    for (int i = 0; i < box.SubBoxCount(); ++i)
        AddBoxNodes(new QTreeWidgetItem(node), box.SubBox(i));
}
} // namespace vm_box_view

void TVM_BoxViewForm::Refresh()
{
    if (BusyCount > 0)
        return;
    RebuildTree();
    UpdateMessages();
}

void TVM_BoxViewForm::RebuildTree()
{
    TVM_Center& center = TVM_Center::LockVMCenter();
    const TMessageArray selectedIds = GetSelectedMessageIds();
    const TVMInternalBoxId previous = CurrentBox;
    if (!center.IsOpen())
    {
        CurrentBox = 0;
        FUpdating = true;
        BoxTree->clear();
        FUpdating = false;
        FDropTarget = nullptr;
        center.Unlock();
        SetCurrentBox(0);
        return;
    }
    if (!IsNullBoxHandle(CurrentBox) && !center.Registry().IsBoxRegistered(CurrentBox))
        CurrentBox = 0;
    // The fallbacks of the selected node: next sibling, previous sibling, parent.
    QVector<TVMInternalBoxId> fallbacks;
    if (QTreeWidgetItem* selected = BoxTree->currentItem())
    {
        QTreeWidgetItem* parent = selected->parent();
        const int index = parent != nullptr ? parent->indexOfChild(selected) : BoxTree->indexOfTopLevelItem(selected);
        const auto sibling = [&](int at) -> QTreeWidgetItem* {
            if (parent != nullptr)
                return at >= 0 && at < parent->childCount() ? parent->child(at) : nullptr;
            return at >= 0 && at < BoxTree->topLevelItemCount() ? BoxTree->topLevelItem(at) : nullptr;
        };
        for (QTreeWidgetItem* node : {sibling(index + 1), sibling(index - 1), parent})
            if (node != nullptr)
                fallbacks << NodeBox(node);
    }
    std::set<TVMInternalBoxId> expanded;
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < BoxTree->topLevelItemCount(); ++i)
        pending << BoxTree->topLevelItem(i);
    while (!pending.isEmpty())
    {
        QTreeWidgetItem* node = pending.takeFirst();
        if (node->isExpanded())
            expanded.insert(NodeBox(node));
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }

    FUpdating = true;
    BoxTree->setUpdatesEnabled(false);
    BoxTree->clear();
    FDropTarget = nullptr;
    for (int i = 0; i < center.RootBoxCount(); ++i)
        AddBoxNodes(new QTreeWidgetItem(BoxTree), center.RootBox(i));
    for (TVMInternalBoxId box : expanded)
        if (QTreeWidgetItem* node = FindBoxNode(box))
            node->setExpanded(true);
    BoxTree->setUpdatesEnabled(true);
    center.Unlock();

    TVMInternalBoxId shown = CurrentBox;
    if (FindBoxNode(shown) == nullptr)
    {
        shown = 0;
        for (TVMInternalBoxId fallback : fallbacks)
            if (FindBoxNode(fallback) != nullptr)
            {
                shown = fallback;
                break;
            }
    }
    if (FindBoxNode(shown) == nullptr && BoxTree->topLevelItemCount() > 0)
        shown = NodeBox(BoxTree->topLevelItem(0));
    if (QTreeWidgetItem* node = FindBoxNode(shown))
    {
        BoxTree->setCurrentItem(node);
        BoxTree->scrollToItem(node);
    }
    FUpdating = false;
    if (shown == previous && !IsNullBoxHandle(shown))
    {
        // Still the same box: what was selected stays selected.
        CurrentBox = 0;
        BoxSelections.erase(std::remove_if(BoxSelections.begin(), BoxSelections.end(),
                                           [shown](const TBoxSelection& s) { return s.Box == shown; }),
                            BoxSelections.end());
        BoxSelections.push_back({shown, selectedIds});
    }
    SetCurrentBox(shown);
}

void TVM_BoxViewForm::StoreSelectionOf(TVMInternalBoxId box)
{
    if (IsNullBoxHandle(box))
        return;
    TVM_Center& center = TVM_Center::LockVMCenter();
    for (TBoxSelection& entry : BoxSelections)
        if (!IsNullBoxHandle(entry.Box) && !center.Registry().IsBoxRegistered(entry.Box))
            entry = TBoxSelection{};
    center.Unlock();
    const TMessageArray ids = GetSelectedMessageIds();
    for (TBoxSelection& entry : BoxSelections)
        if (entry.Box == box)
        {
            entry.Messages = ids;
            return;
        }
    for (TBoxSelection& entry : BoxSelections)
        if (IsNullBoxHandle(entry.Box))
        {
            entry = {box, ids};
            return;
        }
    BoxSelections.push_back({box, ids});
}

TMessageArray TVM_BoxViewForm::RememberedSelection(TVMInternalBoxId box) const
{
    for (const TBoxSelection& entry : BoxSelections)
        if (entry.Box == box && !IsNullBoxHandle(box))
            return entry.Messages;
    return {};
}

void TVM_BoxViewForm::SetCurrentBox(TVMInternalBoxId box)
{
    SaveEditedNotes();
    if (!IsNullBoxHandle(CurrentBox) && FBoxShown)
        StoreSelectionOf(CurrentBox);
    CurrentBox = box;
    TVM_Center& center = TVM_Center::LockVMCenter();
    Messages.clear();
    TVM_Generic_Box* object = IsNullBoxHandle(box) ? nullptr : center.Registry().FindBoxObject(box);
    FBoxShown = object != nullptr;
    if (object != nullptr)
        for (int i = 0; i < object->MessageCount(); ++i)
        {
            const TVM_Message& message = object->Message(i);
            Messages.push_back({message.Info(), message.Id(), message.LengthText(), message.IsUnknownCaller()});
        }
    center.Unlock();
    FHelper->Fill(TMessageItemList(Messages));
}

void TVM_BoxViewForm::SelectBox(TVMInternalBoxId box)
{
    QTreeWidgetItem* node = FindBoxNode(box);
    if (node == nullptr)
        return;
    for (QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent())
        up->setExpanded(true);
    if (BoxTree->currentItem() == node)
    {
        if (CurrentBox != box)
            SetCurrentBox(box);
    }
    else
        BoxTree->setCurrentItem(node);
    BoxTree->scrollToItem(node);
    UpdateAll();
}

bool TVM_BoxViewForm::SelectMessage(const TVMMessageId& id)
{
    TVM_Generic_Box* box = nullptr;
    TVM_Center& center = TVM_Center::LockVMCenter();
    const bool found = center.Registry().FindBoxOfMessage(id, box) && box != nullptr;
    const TVMInternalBoxId handle = found ? box->Handle() : 0;
    center.Unlock();
    if (!found)
        return false;
    SelectBox(handle);
    FHelper->SelectIds(MessageIdToArray(id));
    StoreSelectionOf(CurrentBox);
    UpdateAll();
    return GetSelectedMessageIds().size() == 1;
}

void TVM_BoxViewForm::UpdateAll()
{
    if (FUpdating)
        return;
    FUpdating = true;
    if (RecordMode)
        try
        {
            CaptureVMInterface->Composer().CheckSourceMessages();
        }
        catch (const EVMBox&)
        {
            CaptureVMInterface->Stop();
            SetRecordMode(false);
        }
    UpdateMessages();
    UpdateBoxActions();
    UpdateMessageActions();
    UpdateComment();
    FUpdating = false;
}

QString TVM_BoxViewForm::ActivePageName() const
{
    return MsgNotebook->currentWidget() != nullptr ? MsgNotebook->currentWidget()->objectName() : QString();
}

void TVM_BoxViewForm::UpdatePanels(unsigned flags)
{
    const bool playable = (flags & vbfReady) != 0;
    const bool showPlay = playable && !RecordMode;
    const bool showRecord = playable && RecordMode;
    if (PlayPanel->isVisibleTo(this) && !showPlay)
        StopPlayback();
    if (RecordPanel->isVisibleTo(this) && !showRecord)
        CaptureVMInterface->Stop();
    PlayPanel->setVisible(showPlay);
    RecordPanel->setVisible(showRecord);
}

void TVM_BoxViewForm::UpdateMessages()
{
    TVM_Center& center = TVM_Center::LockVMCenter();
    const TStgResult open = center.OpenResult();
    TVM_Generic_Box* box = IsNullBoxHandle(CurrentBox) ? nullptr : center.Registry().FindBoxObject(CurrentBox);
    QString text;
    if (box != nullptr && box->IsReady())
    {
        UpdatePanels(GetBoxFlags(CurrentBox));
        const TMessageArray remembered = RememberedSelection(CurrentBox);
        FHelper->Fill(TMessageItemList(Messages));
        FHelper->SelectIds(remembered);
        MsgNotebook->setCurrentWidget(MsgNotebook->findChild<QWidget*>(
            Messages.isEmpty() ? QStringLiteral("EmptyBox") : QStringLiteral("Default")));
        center.Unlock();
        MsgList->viewport()->update();
        BoxTree->viewport()->update();
        return;
    }
    UpdatePanels(0);
    const QString loading = tr("QVOR voice mail system loading. Please be patient.");
    const QString problems =
        tr("Problems encountered during QVOR voice mail system startup.\r\n\r\nPlease restart QVOR.");
    const QString storageError = BoxViewStorageErrorText(open);
    if (box != nullptr)
    {
        if (!center.IsVoiceMailAllowed(0, GetNullGroupId()) && !center.IsVoiceMailAllowed(1, GetNullGroupId()) &&
            IsServerBox(CurrentBox) && IsNullGroupId(GetBoxGroupId(CurrentBox)))
            text = tr("An administrator has blocked your ability to use the voicemail. \r\n\r\nPlease contact your "
                      "administrator.");
        else if (!center.IsStarted())
            text = problems + QStringLiteral("\r\n\r\n\r\n") + storageError;
        else if (auto* server = dynamic_cast<TVM_Generic_QV_Box*>(box);
                 server != nullptr && server->IsAnswered() && server->GetLastResult() != 1)
            text = ResultText(server->GetLastResult());
        else
            text = loading;
    }
    else
        text = (StgSucceeded(open) ? loading : problems) + QStringLiteral("\r\n\r\n") + storageError;
    center.Unlock();
    Messages.clear();
    FBoxShown = false;
    FHelper->Fill(TMessageItemList(Messages));
    NotInitializedLabel->setText(text);
    MsgNotebook->setCurrentWidget(MsgNotebook->findChild<QWidget*>(QStringLiteral("WaitForInit")));
}

void TVM_BoxViewForm::UpdateBoxActions()
{
    const TVMInternalBoxId box = CurrentBox;
    const bool any = FindBoxNode(box) != nullptr;
    const unsigned flags = any ? GetBoxFlags(box) : 0;
    const QString name = any ? GetBoxName(box) : QString();
    const bool fixed = (flags & vbfSystem) != 0;
    const bool topLevel = any && FindBoxNode(box)->parent() == nullptr;
    const bool deletedBox = any && box == TVM_Center::Instance().GetDeletedBoxHandle();
    const auto set = [&](QAction* action, bool enabled, const QString& caption = QString()) {
        action->setEnabled(any && enabled);
        if (!caption.isNull())
            action->setText(any && enabled ? QString(caption).replace(QLatin1String("%s"), name)
                                           : QString(caption).replace(QLatin1String(" %s"), QString()));
    };
    set(actNewBox, (flags & vbfCanHaveSubBoxes) != 0 && !deletedBox);
    set(actDeleteBox, !fixed, tr("&Delete %s"));
    set(actRenameBox, !fixed, tr("&Rename %s"));
    set(actMoveBox, !fixed && !topLevel, tr("Mo&ve %s"));
    set(actCopyBox, (flags & vbfLocal) != 0 && !topLevel, tr("&Copy %s"));
    set(actSaveAll, (flags & vbfEmpty) == 0);
    actBoxProperties->setEnabled(false);
    set(actCompactBox, true);
    // Qt disables a hidden action: visibility first.
    actEmptyDeletedBox->setVisible(any && deletedBox && (flags & vbfEmpty) == 0);
    set(actEmptyDeletedBox, deletedBox && (flags & vbfEmpty) == 0, tr("&Empty %s"));
    set(actUserProperties, true);
    bUser->setEnabled(TVM_Center::Instance().HasVMUser());
}

// ---- box actions ------------------------------------------------------------------------------

void TVM_BoxViewForm::RenameBoxTo(QTreeWidgetItem* node, const QString& text)
{
    const TVMInternalBoxId box = NodeBox(node);
    const QString old = GetBoxName(box);
    const QString name = text.trimmed();
    const auto showName = [this, node, box] {
        FUpdating = true;
        if (QTreeWidgetItem* again = FindBoxNode(box); again == node)
            node->setText(0, GetBoxName(box));
        FUpdating = false;
    };
    if (name.isEmpty() || name == old)
    {
        showName();
        return;
    }
    const TVMInternalBoxId parent = ParentBox(box);
    QStringList siblings;
    for (TVMInternalBoxId sibling : IsNullBoxHandle(parent) ? TVMInternalBoxIdDynArray() : GetSubBoxHandles(parent))
        if (sibling != box)
            siblings << GetBoxName(sibling);
    if (IsNullBoxHandle(parent))
        for (int i = 0; i < BoxTree->topLevelItemCount(); ++i)
            if (NodeBox(BoxTree->topLevelItem(i)) != box)
                siblings << BoxTree->topLevelItem(i)->text(0);
    showName();
    if (siblings.contains(name))
    {
        ShowError(tr("Cannot rename box. A box with the name you specified already exists. Please specify a "
                     "different name."));
        return;
    }
    QString error;
    if (!::RenameBox(box, name.left(MaxBoxNameLength), error))
        ShowError(error);
    showName();
}

bool TVM_BoxViewForm::CreateNamedBox(TVMInternalBoxId parent, const QString& name, TVMInternalBoxId* made)
{
    QStringList siblings;
    for (TVMInternalBoxId sibling : GetSubBoxHandles(parent))
        siblings << GetBoxName(sibling);
    const QString refusal = BoxNameRefusal(name, siblings);
    if (!refusal.isEmpty())
    {
        ShowInformation(refusal);
        return false;
    }
    QString error;
    BeginBusy();
    const TVMInternalBoxId box = ::CreateBox(parent, name.trimmed(), error);
    EndBusy();
    if (IsNullBoxHandle(box))
    {
        ShowError(tr("Failed to create box.\r\n\r\n%s").replace(QLatin1String("%s"), error));
        return false;
    }
    if (made != nullptr)
        *made = box;
    // The dialogs find the new node in this tree before it is rebuilt.
    if (QTreeWidgetItem* node = FindBoxNode(parent))
    {
        FUpdating = true;
        auto* child = new QTreeWidgetItem(node);
        child->setText(0, GetBoxName(box));
        child->setData(0, FolderNodeDataRole, static_cast<uint>(box));
        child->setFlags(child->flags() | Qt::ItemIsEditable);
        FUpdating = false;
    }
    return true;
}

namespace vm_box_view
{
bool CanReceiveSubBox(TVMInternalBoxId box)
{
    return (GetBoxFlags(box) & vbfCanHaveSubBoxes) != 0 && box != TVM_Center::Instance().GetDeletedBoxHandle();
}
} // namespace vm_box_view

void TVM_BoxViewForm::NewBox()
{
    TVMInternalBoxId made = 0;
    const unsigned losses = FConnectionLosses;
    BeginBusy();
    {
        auto dialog = CreateNewFolderDialog(
            this, *BoxTree, FindBoxNode(CurrentBox), tr("Create New Box"), tr("Select where to create new box"),
            [this](QTreeWidgetItem* node, bool& canCreate, void*) {
                canCreate = node != nullptr && CanReceiveSubBox(NodeBox(node));
                return canCreate;
            },
            [this, &made](QTreeWidgetItem* node, const QString& name, void*) {
                return node != nullptr && CreateNamedBox(NodeBox(node), name, &made);
            },
            nullptr);
        RunDialog(*dialog);
    }
    EndBusy();
    if (IsNullBoxHandle(made) || StepInterrupted(losses))
        return;
    Refresh();
    UpdateAll();
}

bool TVM_BoxViewForm::ChooseTargetBox(const QString& caption, const QString& prompt, TVMInternalBoxId excluded,
                                      TVMInternalBoxId start, TVMInternalBoxId& target)
{
    target = 0;
    bool chosen = false;
    const unsigned losses = FConnectionLosses;
    BeginBusy();
    {
        auto dialog = CreateSelectFolderDialog(
            this, *BoxTree, FindBoxNode(start), caption, prompt,
            [this, excluded](QTreeWidgetItem* node, bool& canCreate, void*) {
                const TVMInternalBoxId box = NodeBox(node);
                canCreate = node != nullptr && CanReceiveSubBox(box);
                return node != nullptr && (GetBoxFlags(box) & vbfCanHoldMessages) != 0 && box != excluded;
            },
            [this](QTreeWidgetItem* node, QTreeWidgetItem*& newNode, void*) {
                TVMInternalBoxId made = 0;
                bool created = false;
                auto inner = CreateNewFolderDialog(
                    this, *BoxTree, node, tr("Create New Box"), tr("Select where to create new box"),
                    [this](QTreeWidgetItem* at, bool& canCreate, void*) {
                        canCreate = at != nullptr && CanReceiveSubBox(NodeBox(at));
                        return canCreate;
                    },
                    [this, &made, &created](QTreeWidgetItem* at, const QString& name, void*) {
                        created = at != nullptr && CreateNamedBox(NodeBox(at), name, &made);
                        return created;
                    },
                    nullptr);
                RunDialog(*inner);
                newNode = FindBoxNode(made);
                return created;
            },
            nullptr);
        if (RunDialog(*dialog) == QDialog::Accepted)
            if (QTreeWidgetItem* node = dialog->GetSelectedSourceNode())
            {
                target = NodeBox(node);
                chosen = true;
            }
    }
    EndBusy();
    if (StepInterrupted(losses))
        return false;
    return chosen && !IsNullBoxHandle(target);
}

void TVM_BoxViewForm::StopIfPlayingIn(TVMInternalBoxId box)
{
    if (IsNullMessageId(PlayedId))
        return;
    TVM_Generic_Box* owner = nullptr;
    TVM_Center& center = TVM_Center::LockVMCenter();
    const bool found = center.Registry().FindBoxOfMessage(PlayedId, owner) && owner != nullptr;
    const TVMInternalBoxId handle = found ? owner->Handle() : 0;
    center.Unlock();
    if (!found || IsInSubTree(handle, box))
        StopPlayback();
}

void TVM_BoxViewForm::MoveBoxTo(TVMInternalBoxId box, TVMInternalBoxId target)
{
    if (IsInSubTree(target, box))
    {
        ShowInformation(tr("A box cannot be moved into one of its subboxes"));
        return;
    }
    if (VMCenterEnvironment().Preferences().BoxConfirmations().ConfirmMove)
    {
        const QString question = tr("Are you sure you want to move %s?");
        if (AskStepConfirmation(QString(question).replace(QLatin1String("%s"), GetBoxName(box))) != mrYes)
            return;
    }
    StopIfPlayingIn(box);
    QString error;
    if (!::MoveBox(box, ParentBox(box), target, error))
        ShowError(tr("Failed to move box\r\n\r\n%s").replace(QLatin1String("%s"), error));
    Refresh();
    UpdateAll();
}

void TVM_BoxViewForm::CopyBoxTo(TVMInternalBoxId box, TVMInternalBoxId target)
{
    if (IsInSubTree(target, box))
    {
        ShowInformation(tr("A box cannot be copied into one of its subboxes"));
        return;
    }
    if (VMCenterEnvironment().Preferences().BoxConfirmations().ConfirmCopy)
    {
        const QString question = tr("Are you sure you want to copy %s?");
        if (AskStepConfirmation(QString(question).replace(QLatin1String("%s"), GetBoxName(box))) != mrYes)
            return;
    }
    StopIfPlayingIn(box);
    QString error;
    if (!::CopyBox(box, ParentBox(box), target, error) && !error.isEmpty())
        ShowError(error);
    Refresh();
    UpdateAll();
}

void TVM_BoxViewForm::DeleteBox()
{
    const TVMInternalBoxId box = CurrentBox;
    if (FindBoxNode(box) == nullptr || !actDeleteBox->isEnabled())
        return;
    const TVMInternalBoxId parent = ParentBox(box);
    const TVMBoxConfirmations& confirm = VMCenterEnvironment().Preferences().BoxConfirmations();
    const bool toTrash = !IsInsideDeletedBox(box) && confirm.DeleteToTrash && !IsNullBoxHandle(parent);
    const bool empty = (GetBoxFlags(box) & vbfEmpty) != 0;
    bool confirmed = false;
    if (empty ? confirm.ConfirmDeleteEmpty : confirm.ConfirmDelete)
    {
        QString question;
        if (empty)
            question = toTrash ? tr("Are you sure you want to delete the box %s?")
                               : tr("Are you sure you want to permanently delete the box %s?");
        else
            question = toTrash
                           ? tr("Are you sure you want to delete all of the messages and boxes contained in the box %s?")
                           : tr("Are you sure you want to permanently delete all the messages and boxes contained "
                                "in the box %s?");
        if (AskStepConfirmation(question.replace(QLatin1String("%s"), GetBoxName(box))) != mrYes)
            return;
        confirmed = true;
    }
    StopIfPlayingIn(box);
    QString error;
    bool done = false;
    BeginBusy();
    {
        TWaitCursor wait;
        if (toTrash)
            done = ::MoveBox(box, parent, TVM_Center::Instance().GetDeletedBoxHandle(), error);
        else if (!IsNullBoxHandle(parent))
            done = ::DestroyBox(parent, box, error);
        else
            done = ::DeleteRootBox(box, error);
    }
    EndBusy();
    Refresh();
    if (done)
    {
        UpdateAll();
        return;
    }
    ShowError(tr("Failed to delete box"));
    if (confirmed)
        UpdateAll();
}

void TVM_BoxViewForm::EmptyDeletedBox()
{
    const TVMInternalBoxId box = TVM_Center::Instance().GetDeletedBoxHandle();
    const TMessageArray ids = GetMessageIdsOfBox(box);
    const TVMInternalBoxIdDynArray boxes = GetSubBoxHandles(box);
    if (ids.isEmpty() && boxes.isEmpty())
        return;
    if (!IsNullMessageId(PlayedId) && IndexOfMessageId(ids, PlayedId) >= 0)
        StopPlayback();
    QString error;
    bool done = true;
    BeginBusy();
    {
        TWaitCursor wait;
        if (!ids.isEmpty())
            done = ::DeleteMessages(ids, error);
        if (done && !boxes.isEmpty())
            done = ::DestroyBoxes(box, boxes, error);
    }
    EndBusy();
    if (!done)
        ShowError(tr("Failed to delete messages.\r\n\r\n%s").replace(QLatin1String("%s"), error));
    Refresh();
    UpdateAll();
}

void TVM_BoxViewForm::CompactBox()
{
    QString error;
    {
        TWaitCursor wait;
        if (::CompactBox(CurrentBox, error))
            return;
    }
    ShowError(error);
    Refresh();
    UpdateAll();
}

void TVM_BoxViewForm::SaveAll()
{
    const TMessageArray ids = GetMessageIdsOfBox(CurrentBox);
    if (ids.isEmpty())
        return;
    QString error;
    bool done = false;
    {
        TWaitCursor wait;
        done = ::MarkMessages(ids, 0, error);
    }
    if (!done)
        ShowError(error);
    UpdateAll();
}

// ---- tree input and drags ---------------------------------------------------------------------

void TVM_BoxViewForm::BoxTreeContextPopup(QTreeWidgetItem* node)
{
    BoxTree->setFocus();
    if (node == nullptr)
        return;
    SelectBox(NodeBox(node));
    UpdateBoxActions();
    const QRect rect = BoxTree->visualItemRect(node);
    BoxTreePopup->popup(BoxTree->viewport()->mapToGlobal(QPoint(rect.left() + BoxTree->indentation(), rect.center().y())));
}

QMimeData* TVM_BoxViewForm::BeginBoxDrag(TVMInternalBoxId box)
{
    FDraggedBox = box;
    auto* data = new QMimeData;
    QByteArray bytes(reinterpret_cast<const char*>(&box), sizeof box);
    data->setData(BoxDragFormat, bytes);
    return data;
}

void TVM_BoxViewForm::EndBoxDrag()
{
    FDraggedBox = 0;
    SetDropTarget(nullptr);
    if (FHover)
        FHover->Stop();
}

bool TVM_BoxViewForm::CanDropBox(TVMInternalBoxId box, TVMInternalBoxId target, bool copy) const
{
    if (IsNullBoxHandle(box) || IsNullBoxHandle(target) || FindBoxNode(target) == nullptr || target == box ||
        IsInSubTree(target, box) || (GetBoxFlags(target) & vbfCanHaveSubBoxes) == 0)
        return false;
    return copy || target != ParentBox(box);
}

void TVM_BoxViewForm::SetDropTarget(QTreeWidgetItem* node)
{
    if (node == FDropTarget)
        return;
    FDropTarget = node;
    BoxTree->viewport()->update();
}

void TVM_BoxViewForm::TreeDragEnter(const QMimeData* data)
{
    FDragCarriesMessages = data != nullptr && data->hasFormat(VMMessageFormat());
    FDragEnteredFromTree = false;
    if (data != nullptr && data->hasFormat(BoxDragFormat))
    {
        const QByteArray bytes = data->data(BoxDragFormat);
        TVMInternalBoxId box = 0;
        if (bytes.size() == sizeof box)
            std::memcpy(&box, bytes.constData(), sizeof box);
        FDragEnteredFromTree = !IsNullBoxHandle(box) && box == FDraggedBox;
    }
}

Qt::DropAction TVM_BoxViewForm::TreeDragOver(const QPoint& point, bool ctrl)
{
    FLastDragPoint = BoxTree->viewport()->mapToGlobal(point);
    FHover->TrackPoint(FLastDragPoint);
    QTreeWidgetItem* node = BoxTree->itemAt(point);
    const TVMInternalBoxId target = NodeBox(node);
    Qt::DropAction action = Qt::IgnoreAction;
    if (FDragEnteredFromTree)
    {
        if (CanDropBox(FDraggedBox, target, ctrl))
            action = ctrl ? Qt::CopyAction : Qt::MoveAction;
    }
    else if (FDragCarriesMessages && node != nullptr && target != CurrentBox &&
             (GetBoxFlags(target) & vbfCanHoldMessages) != 0)
        action = ctrl ? Qt::CopyAction : Qt::MoveAction;
    SetDropTarget(action != Qt::IgnoreAction ? node : nullptr);
    return action;
}

void TVM_BoxViewForm::TreeDrop(const QPoint& point, bool ctrl)
{
    const Qt::DropAction action = TreeDragOver(point, ctrl);
    const TVMInternalBoxId target = NodeBox(FDropTarget);
    SetDropTarget(nullptr);
    FHover->Stop();
    if (action == Qt::IgnoreAction)
        return;
    // The drag ends before the work and its dialogs start.
    if (FDragEnteredFromTree)
    {
        const TVMInternalBoxId box = FDraggedBox;
        QTimer::singleShot(0, this, [this, box, target, ctrl] {
            if (ctrl)
                CopyBoxTo(box, target);
            else
                MoveBoxTo(box, target);
        });
    }
    else
    {
        const TMessageArray ids = GetSelectedMessageIds();
        QTimer::singleShot(0, this, [this, ids, target, ctrl] { TransferMessages(ids, target, ctrl); });
    }
}

void TVM_BoxViewForm::HoverOverTree()
{
    raise();
    activateWindow();
    FHover->NextInterval = AutoScrollTreeOnDrag(*BoxTree, FLastDragPoint);
}

bool TVM_BoxViewForm::eventFilter(QObject* watched, QEvent* event)
{
    // Events arrive while the components are still being made.
    if (MsgList == nullptr || FHelper == nullptr)
        return QWidget::eventFilter(watched, event);
    if (watched == BoxTree || watched == BoxTree->viewport())
    {
        switch (event->type())
        {
        case QEvent::ContextMenu:
        {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            QTreeWidgetItem* node = menu->reason() == QContextMenuEvent::Mouse
                                        ? BoxTree->itemAt(BoxTree->viewport()->mapFromGlobal(menu->globalPos()))
                                        : BoxTree->currentItem();
            BoxTreeContextPopup(node);
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
            {
                actDeleteBox->trigger();
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* node = BoxTree->itemAt(mouse->position().toPoint());
            if (mouse->button() == Qt::RightButton && node != nullptr)
                SelectBox(NodeBox(node));
            if (mouse->button() == Qt::LeftButton && node != nullptr && node == BoxTree->currentItem())
            {
                const bool ctrl = (mouse->modifiers() & Qt::ControlModifier) != 0;
                if (actMoveBox->isEnabled() || (actCopyBox->isEnabled() && ctrl))
                {
                    auto* drag = new QDrag(BoxTree);
                    drag->setMimeData(BeginBoxDrag(NodeBox(node)));
                    drag->exec(Qt::MoveAction | Qt::CopyAction);
                    EndBoxDrag();
                    return true;
                }
            }
            break;
        }
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == MsgList || watched == MsgList->viewport())
    {
        switch (event->type())
        {
        case QEvent::ContextMenu:
        {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            MsgListContextPopup(MsgList->viewport()->mapFromGlobal(menu->globalPos()),
                                menu->reason() != QContextMenuEvent::Mouse);
            return true;
        }
        case QEvent::KeyPress:
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Delete)
            {
                actDeleteMessage->trigger();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
            {
                actPlay->trigger();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
            FPressed = false;
            actPlay->trigger();
            return true;
        case QEvent::MouseButtonPress:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
            {
                FPressed = true;
                FPressPoint = mouse->position().toPoint();
            }
            break;
        }
        case QEvent::MouseMove:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (FPressed && (mouse->buttons() & Qt::LeftButton) && !(mouse->modifiers() & Qt::ShiftModifier))
            {
                const QPoint moved = mouse->position().toPoint() - FPressPoint;
                if (std::abs(moved.x()) >= 5 || std::abs(moved.y()) >= 5)
                {
                    FPressed = false;
                    StartMessageDrag();
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonRelease: FPressed = false; break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the one window ---------------------------------------------------------------------------

TVM_BoxViewForm* FindVoiceMailView()
{
    return qobject_cast<TVM_BoxViewForm*>(FindFormByName(QString::fromLatin1(TVM_BoxViewForm::FormName)));
}

TVM_BoxViewForm* ShowVoiceMailView(bool selectNewest)
{
    TVM_BoxViewForm* form = CreateAppFormGuarded<TVM_BoxViewForm>(QString::fromLatin1(TVM_BoxViewForm::FormName),
                                                                  [](QWidget* owner) { return new TVM_BoxViewForm(owner); });
    if (form == nullptr)
        return nullptr;
    ShowAndActivateForm(form, true);
    if (selectNewest)
    {
        TVM_Center& center = TVM_Center::LockVMCenter();
        const TMessageArray fresh = center.GetNewMessageIds();
        center.Unlock();
        if (!fresh.isEmpty())
            form->SelectMessage(fresh.first());
        else if (form->BoxTree->topLevelItemCount() > 0)
            form->SelectBox(static_cast<TVMInternalBoxId>(
                form->BoxTree->topLevelItem(0)->data(0, FolderNodeDataRole).toUInt()));
    }
    if (form->MsgList->isVisible() && form->MsgList->isEnabled())
        form->MsgList->setFocus();
    return form;
}

void ShowVoiceMailNotice(int kind, const void* body)
{
    int number = 0;
    if (kind == NT_VoiceMailDeleted)
        number = static_cast<const Vmclient_urm_vmail_delete_notify*>(body)->days4delete_;
    else if (kind == NT_VoiceMailCapacity)
        number = static_cast<const Vmclient_urm_capacity_notify*>(body)->percentagereached_;
    const QString text = VoiceMailNoticeText(kind, number);
    if (text.isEmpty())
        return;
    if (TVM_BoxViewForm* form = FindVoiceMailView())
    {
        form->ShowNotice(text);
        return;
    }
    ShowPopupText(text, QStringLiteral("VMNotice"), PopupSoundNone, 0,
                  std::make_unique<TQVORRefBitmapImageProvider>(GetToolbarImage(BoxViewToolbarImage, true)));
}

void TVM_BoxViewForm::ShowNotice(const QString& text)
{
    VMNotificationText->setText(text);
    NotificationPanel->show();
}
