#include "UserPropertiesDlg.h"

#include "AppNotifications.h"
#include "CaptureSoundFrame.h"
#include "DirectSoundTools.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "QVDivider.h"
#include "TabList.h"
#include "UserNotification.h"
#include "VM_Center.h"
#include "VM_QV_Adapter.h"
#include "VM_Transfer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vm_user_properties
{
constexpr uint32_t Notifications[] = {KM_VM_CLOSING, KM_VM_BOX_CHANGED};
const QString PlacementSection = QStringLiteral("VMUserView");
const QString PlacementValue = QStringLiteral("Placement");
constexpr int ResultOk = 1;
constexpr int DefaultItemHeight = 16;

// Holds the voicemail centre's re-entrant lock for a scope.
class TUserPropertiesCenterLock final
{
public:
    TUserPropertiesCenterLock() : FCenter(TVM_Center::LockVMCenter()) {}
    ~TUserPropertiesCenterLock() { FCenter.Unlock(); }
    TUserPropertiesCenterLock(const TUserPropertiesCenterLock&) = delete;
    TUserPropertiesCenterLock& operator=(const TUserPropertiesCenterLock&) = delete;
    TVM_Center& Center() const { return FCenter; }

private:
    TVM_Center& FCenter;
};

QString SecondsText(int32_t seconds)
{
    return IQVORDateTimeFormatter().DurationToStr(seconds <= 0 ? 0u : static_cast<uint32_t>(seconds));
}

// A recording file and the working file its capture kept beside it.
void RemoveRecordingFile(const QString& file)
{
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    QFile::remove(file);
    QFile::remove(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".tmp"));
}

QPushButton* NewDialogButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}
} // namespace vm_user_properties

TUserPropertiesDlg::TUserPropertiesDlg(QWidget* owner, std::unique_ptr<ICapture> capture,
                                       std::unique_ptr<IPlayback> playback)
    : QDialog(owner), FCapture(std::move(capture)), FPlayback(std::move(playback))
{
    using vm_user_properties::NewDialogButton;
    setObjectName(QStringLiteral("UserPropertiesDlg"));
    setWindowTitle(tr("Voice Mail Settings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    if (!FCapture)
        FCapture = std::make_unique<TCapture>();
    if (!FPlayback)
        FPlayback = std::make_unique<TPlayback>();
    FCapture->SetOnProgress([this](ICapture*, uint8_t state, int tag) { OnCaptureProgress(state, tag); });
    FPlayback->SetOnProgress([this](IPlayback*, uint8_t state, int tag) { OnPlaybackProgress(state, tag); });

    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName(QStringLiteral("PageControl"));

    auto* greetings = new QWidget(FPageControl);
    greetings->setObjectName(QStringLiteral("SheetGreetings"));
    auto* greetingsLayout = new QVBoxLayout(greetings);
    FUserGreetingsBox = new QWidget(greetings);
    auto* userLayout = new QGridLayout(FUserGreetingsBox);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->addWidget(NewCaptionDivider(FUserGreetingsBox, QStringLiteral("UserGreetingsDivider"),
                                            tr("User greetings")),
                          0, 0, 1, 2);
    FGreetingsList = new TTabListBox(FUserGreetingsBox);
    FGreetingsList->setObjectName(QStringLiteral("GreetingsList"));
    FGreetingsList->setUniformItemSizes(false);
    FGreetingsList->OnPaintItem = [this](QObject*, const TDrawItemStruct& item) { PaintGreeting(item); };
    FCaptureGreeting = new TCaptureSoundInterface(FUserGreetingsBox);
    FCaptureGreeting->setObjectName(QStringLiteral("CaptureGreetingInterface"));
    FCaptureGreeting->hide();
    FPlayGreeting = NewDialogButton(FUserGreetingsBox, tr("Play"), "bPlayGreeting");
    FChangeGreeting = NewDialogButton(FUserGreetingsBox, tr("Change greeting"), "bChangeGreeting");
    FActivateGreeting = NewDialogButton(FUserGreetingsBox, tr("Mark as Active"), "bActivateGreeting");
    userLayout->addWidget(FGreetingsList, 1, 0, 4, 1);
    userLayout->addWidget(FCaptureGreeting, 1, 0, 4, 1);
    userLayout->addWidget(FPlayGreeting, 1, 1);
    userLayout->addWidget(FChangeGreeting, 2, 1);
    userLayout->addWidget(FActivateGreeting, 3, 1);
    userLayout->setRowStretch(4, 1);
    greetingsLayout->addWidget(FUserGreetingsBox, 1);

    auto* aaBox = new QWidget(greetings);
    auto* aaLayout = new QGridLayout(aaBox);
    aaLayout->setContentsMargins(0, 0, 0, 0);
    aaLayout->addWidget(NewCaptionDivider(aaBox, QStringLiteral("AAGreetingDivider"), tr("Auto attendant greeting")),
                        0, 0, 1, 2);
    FGreetingAALabel = new QLabel(aaBox);
    FGreetingAALabel->setObjectName(QStringLiteral("lGreetingAA"));
    FCaptureGreetingAA = new TCaptureSoundInterface(aaBox);
    FCaptureGreetingAA->setObjectName(QStringLiteral("CaptureGreetingAAInterface"));
    FCaptureGreetingAA->hide();
    FPlayGreetingAA = NewDialogButton(aaBox, tr("Play"), "bPlayGreetingAA");
    FChangeGreetingAA = NewDialogButton(aaBox, tr("Change greeting"), "bChangeGreetingAA");
    aaLayout->addWidget(FGreetingAALabel, 1, 0);
    aaLayout->addWidget(FCaptureGreetingAA, 2, 0, 2, 1);
    aaLayout->addWidget(FPlayGreetingAA, 1, 1);
    aaLayout->addWidget(FChangeGreetingAA, 2, 1);
    greetingsLayout->addWidget(aaBox);
    FPageControl->addTab(greetings, tr("Greetings"));

    auto* limits = new QWidget(FPageControl);
    limits->setObjectName(QStringLiteral("SheetLimits"));
    auto* limitsLayout = new QVBoxLayout(limits);
    auto* limitsBox = new QWidget(limits);
    auto* limitsGrid = new QGridLayout(limitsBox);
    limitsGrid->setContentsMargins(0, 0, 0, 0);
    limitsGrid->addWidget(
        NewCaptionDivider(limitsBox, QStringLiteral("LimitsDivider"), tr("Voicemail box limitations")), 0, 0, 1, 2);
    FBoxSizeLabel = new QLabel(limitsBox);
    FBoxSizeLabel->setObjectName(QStringLiteral("BoxSizeLabel"));
    FMessageLengthLabel = new QLabel(limitsBox);
    FMessageLengthLabel->setObjectName(QStringLiteral("MessageLengthLabel"));
    FGreetingLengthLabel = new QLabel(limitsBox);
    FGreetingLengthLabel->setObjectName(QStringLiteral("GreetingLengthLabel"));
    limitsGrid->addWidget(new QLabel(tr("Maximum mail box size:"), limitsBox), 1, 0);
    limitsGrid->addWidget(FBoxSizeLabel, 1, 1);
    limitsGrid->addWidget(new QLabel(tr("Maximum message length:"), limitsBox), 2, 0);
    limitsGrid->addWidget(FMessageLengthLabel, 2, 1);
    limitsGrid->addWidget(new QLabel(tr("Maximum greeting length:"), limitsBox), 3, 0);
    limitsGrid->addWidget(FGreetingLengthLabel, 3, 1);
    limitsGrid->setColumnStretch(1, 1);
    limitsLayout->addWidget(limitsBox);
    limitsLayout->addStretch(1);
    FPageControl->addTab(limits, tr("Limitations"));

    FOK = new QPushButton(tr("OK"), this);
    FOK->setObjectName(QStringLiteral("bOK"));
    FOK->setDefault(true);
    FCancel = NewDialogButton(this, tr("Cancel"), "bCancel");
    FApply = NewDialogButton(this, tr("&Apply"), "bApply");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    buttons->addWidget(FApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPageControl, 1);
    layout->addLayout(buttons);

    connect(FGreetingsList, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
    connect(FGreetingsList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int index = FGreetingsList->row(item);
        if (FUserCopy != nullptr && index >= 0 && !FUserCopy->GetGreetingFileName(index).isEmpty())
            ActivateGreeting(index);
    });
    connect(FPlayGreeting, &QPushButton::clicked, this, [this] { FPlaying[0] ? StopPlaying(0) : PlayGreeting(0); });
    connect(FPlayGreetingAA, &QPushButton::clicked, this,
            [this] { FPlaying[1] ? StopPlaying(1) : PlayGreeting(1); });
    connect(FChangeGreeting, &QPushButton::clicked, this,
            [this] { FRecording[0] ? StopRecording(0) : ChangeGreeting(0); });
    connect(FChangeGreetingAA, &QPushButton::clicked, this,
            [this] { FRecording[1] ? StopRecording(1) : ChangeGreeting(1); });
    connect(FActivateGreeting, &QPushButton::clicked, this, [this] { ActivateGreeting(SelectedGreeting()); });
    connect(FApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FOK, &QPushButton::clicked, this, [this] {
        if (!Modified() || Apply())
            accept();
    });

    Load();
    if (TAbstractStorage* storage = VMFileTransport().UserStorage())
    {
        storage->SetSection(vm_user_properties::PlacementSection);
        storage->ReadPlacement(vm_user_properties::PlacementValue, this);
    }
    UpdateControls();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : vm_user_properties::Notifications)
        centre.AddObserver(id, NotificationHandler<&TUserPropertiesDlg::OnNotify>(this));
}

TUserPropertiesDlg::~TUserPropertiesDlg()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : vm_user_properties::Notifications)
        centre.RemoveObserver(id, NotificationHandler<&TUserPropertiesDlg::OnNotify>(this));
    StopAll();
    FCapture->SetOnProgress(nullptr);
    FPlayback->SetOnProgress(nullptr);
    DeleteAllLocal();
}

void TUserPropertiesDlg::Load()
{
    vm_user_properties::TUserPropertiesCenterLock lock;
    TVM_QV_User_Adapter* adapter = lock.Center().GetUserAdapter();
    const TVM_User* user = adapter != nullptr ? adapter->User() : nullptr;
    if (user == nullptr)
        return;
    FLoadedVersion = adapter->VersionId();
    FLocalGreetings.assign(TVM_User::GreetingCount(), QString());
    FGreetingsList->clear();
    for (int i = 0; i < TVM_User::GreetingCount(); ++i)
        FGreetingsList->addItem(QString());
    FAAGreeting = user->GreetingAA;
    FActiveGreeting = user->ActiveGreetingNum;
    FUserCopy = std::make_unique<TVM_User>(*user);
    ShowLimits();
    SetItemHeights();
}

void TUserPropertiesDlg::Reload()
{
    {
        vm_user_properties::TUserPropertiesCenterLock lock;
        TVM_QV_User_Adapter* adapter = lock.Center().GetUserAdapter();
        const TVM_User* user = adapter != nullptr ? adapter->User() : nullptr;
        if (user != nullptr)
        {
            FLoadedVersion = adapter->VersionId();
            const int count = TVM_User::GreetingCount();
            const bool countChanged = static_cast<int>(FLocalGreetings.size()) != count;
            while (static_cast<int>(FLocalGreetings.size()) > count)
            {
                DeleteLocalGreeting(static_cast<int>(FLocalGreetings.size()) - 1);
                FLocalGreetings.pop_back();
                delete FGreetingsList->takeItem(FGreetingsList->count() - 1);
            }
            while (static_cast<int>(FLocalGreetings.size()) < count)
            {
                FLocalGreetings.emplace_back();
                FGreetingsList->addItem(QString());
            }
            if (countChanged && FActiveGreeting >= count && FUserCopy != nullptr)
                FActiveGreeting = FUserCopy->ActiveGreetingNum;
            if (!AAChanged())
                FAAGreeting = user->GreetingAA;
            if (FUserCopy == nullptr || FActiveGreeting == FUserCopy->ActiveGreetingNum)
                FActiveGreeting = user->ActiveGreetingNum;
            FUserCopy = std::make_unique<TVM_User>(*user);
            ShowLimits();
            SetItemHeights();
        }
    }
    UpdateControls();
}

void TUserPropertiesDlg::ShowLimits()
{
    using vm_user_properties::SecondsText;
    FBoxSizeLabel->setText(SecondsText(FUserCopy->LimitMailBoxSize));
    FMessageLengthLabel->setText(SecondsText(FUserCopy->LimitMsgLen));
    FGreetingLengthLabel->setText(SecondsText(FUserCopy->LimitGreetingLen));
}

QString TUserPropertiesDlg::LocalGreeting(int index) const
{
    return index >= 0 && index < static_cast<int>(FLocalGreetings.size()) ? FLocalGreetings[index] : QString();
}

bool TUserPropertiesDlg::AAChanged() const
{
    return FUserCopy != nullptr && !FAAGreeting.isEmpty() && FAAGreeting != FUserCopy->GreetingAA;
}

bool TUserPropertiesDlg::Modified() const
{
    if (FUserCopy == nullptr)
        return false;
    if (FActiveGreeting != FUserCopy->ActiveGreetingNum || AAChanged())
        return true;
    for (const QString& local : FLocalGreetings)
        if (!local.isEmpty())
            return true;
    return false;
}

bool TUserPropertiesDlg::CanPlayGreeting(int index) const
{
    if (FUserCopy == nullptr || index < 0 || index >= static_cast<int>(FLocalGreetings.size()))
        return false;
    return !FLocalGreetings[index].isEmpty() || !FUserCopy->GetGreetingFileName(index).isEmpty();
}

QString TUserPropertiesDlg::GreetingText(int index) const
{
    QString text = FormatPopupText(tr("Greeting %d"), {QString::number(index + 1)});
    if (!CanPlayGreeting(index))
        text = FormatPopupText(tr("Greeting %d (empty)"), {QString::number(index + 1)});
    return text;
}

int TUserPropertiesDlg::SelectedGreeting() const
{
    const int row = FGreetingsList->currentRow();
    return row >= 0 && row < static_cast<int>(FLocalGreetings.size()) ? row : -1;
}

void TUserPropertiesDlg::UpdateControls()
{
    bool current = false;
    {
        vm_user_properties::TUserPropertiesCenterLock lock;
        TVM_QV_User_Adapter* adapter = lock.Center().GetUserAdapter();
        current = adapter != nullptr && adapter->User() != nullptr && FUserCopy != nullptr &&
                  adapter->VersionId() == FLoadedVersion;
    }
    // A record replaced at the PBX under the dialog: nothing can be changed.
    FPageControl->setEnabled(current);
    if (!current)
    {
        FApply->setEnabled(false);
        return;
    }
    const int selected = SelectedGreeting();
    const bool playable = CanPlayGreeting(selected);
    FPlayGreeting->setEnabled(playable || FPlaying[0]);
    FActivateGreeting->setEnabled(playable && selected != FActiveGreeting);
    FChangeGreeting->setEnabled(selected >= 0 || FRecording[0]);
    if (!HasAAGreeting())
        FGreetingAALabel->setText(tr("Auto attendant greeting has not been recorded"));
    else if (AAChanged())
        FGreetingAALabel->setText(tr("Auto attendant greeting changed"));
    else
        FGreetingAALabel->setText(tr("Auto attendant greeting"));
    FPlayGreetingAA->setEnabled(HasAAGreeting() || FPlaying[1]);
    FApply->setEnabled(Modified());
    FGreetingsList->viewport()->update();
}

void TUserPropertiesDlg::SetItemHeights()
{
    const int count = FGreetingsList->count();
    if (count == 0)
        return;
    const int height = FUserCopy != nullptr ? std::max(1, FGreetingsList->viewport()->height() / count)
                                            : vm_user_properties::DefaultItemHeight;
    for (int i = 0; i < count; ++i)
        FGreetingsList->item(i)->setSizeHint(QSize(0, height));
}

void TUserPropertiesDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SetItemHeights();
}

void TUserPropertiesDlg::PaintGreeting(const TDrawItemStruct& item)
{
    QPainter& painter = *item.Painter;
    const QPalette& colours = FGreetingsList->palette();
    painter.fillRect(item.Rect, item.Selected ? colours.highlight() : colours.base());
    const int index = item.ItemIndex;
    const bool pbxFile = FUserCopy != nullptr && index >= 0 && index < static_cast<int>(FLocalGreetings.size()) &&
                         !FUserCopy->GetGreetingFileName(index).isEmpty();
    QFont font = FGreetingsList->font();
    font.setBold(index == FActiveGreeting && CanPlayGreeting(index));
    painter.setFont(font);
    QColor text = item.Selected ? colours.highlightedText().color() : colours.text().color();
    if (!pbxFile)
        text = Qt::gray;
    painter.setPen(text);
    const int top = item.Rect.top() + 1;
    painter.drawText(QRect(item.Rect.left() + item.Rect.height() / 2, top, item.Rect.width(), item.Rect.height() - 1),
                     Qt::AlignLeft | Qt::AlignTop, GreetingText(index));
    if (!LocalGreeting(index).isEmpty())
        painter.drawText(QRect(item.Rect.left() + 2, top, item.Rect.height() / 2, item.Rect.height() - 1),
                         Qt::AlignLeft | Qt::AlignTop, QStringLiteral("*"));
}

void TUserPropertiesDlg::ActivateGreeting(int index)
{
    if (!CanPlayGreeting(index))
        return;
    FActiveGreeting = index;
    UpdateControls();
}

void TUserPropertiesDlg::StopAll()
{
    FPlayback->Stop();
    FCapture->Stop();
    if (FRecording[0] || FRecording[1] || FPlaying[0] || FPlaying[1])
    {
        for (int tag = 0; tag < 2; ++tag)
        {
            RestoreChangeButton(tag);
            RestorePlayButton(tag);
        }
    }
}

void TUserPropertiesDlg::DeleteLocalGreeting(int index)
{
    if (index < 0 || index >= static_cast<int>(FLocalGreetings.size()))
        return;
    vm_user_properties::RemoveRecordingFile(FLocalGreetings[index]);
    FLocalGreetings[index].clear();
}

void TUserPropertiesDlg::DeleteAllLocal()
{
    for (int i = 0; i < static_cast<int>(FLocalGreetings.size()); ++i)
        DeleteLocalGreeting(i);
    if (AAChanged())
    {
        vm_user_properties::RemoveRecordingFile(FAAGreeting);
        FAAGreeting = FUserCopy->GreetingAA;
    }
}

void TUserPropertiesDlg::ChangeGreeting(int tag)
{
    if (FUserCopy == nullptr)
        return;
    const int index = tag == 0 ? SelectedGreeting() : -1;
    if (tag == 0 && index < 0)
        return;
    if (tag == 0)
    {
        DeleteLocalGreeting(index);
    }
    else if (AAChanged())
    {
        vm_user_properties::RemoveRecordingFile(FAAGreeting);
        FAAGreeting = FUserCopy->GreetingAA;
    }
    StopAll();
    QString file;
    try
    {
        file = TVM_Center::Instance().MakeVoiceMailTempFile(QStringLiteral(".wav"));
    }
    catch (const EVMBox& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
        UpdateControls();
        return;
    }
    if (FCapture->Start(file, static_cast<uint32_t>(std::max(0, FUserCopy->LimitGreetingLen)), tag) < 0)
    {
        vm_user_properties::RemoveRecordingFile(file);
        // Without any capture device the brackets would name nothing.
        const QString device = GetCaptureDeviceName();
        ShowError(device.isEmpty()
                      ? tr("No sound capture device was found. Connect a microphone to record.")
                      : FormatPopupText(tr("Unable to open sound capture device (%s). It might be opened by "
                                           "another application."),
                                        {device}));
        UpdateControls();
        return;
    }
    FRecording[tag] = true;
    TCaptureSoundInterface* meter = tag == 0 ? FCaptureGreeting : FCaptureGreetingAA;
    if (tag == 0)
    {
        FLocalGreetings[index] = file;
        meter->SetTitle(FormatPopupText(tr("Recording greeting %d ..."), {QString::number(index + 1)}));
    }
    else
    {
        FAAGreeting = file;
        meter->SetTitle(tr("Recording auto attendant greeting..."));
    }
    (tag == 0 ? FChangeGreeting : FChangeGreetingAA)->setText(tr("Stop record"));
    meter->SetTotal(FUserCopy->LimitGreetingLen / 86400.0);
    meter->SetElapsed(0);
    meter->SetLevel(0);
    if (tag == 0)
        FGreetingsList->hide();
    meter->show();
    UpdateControls();
}

void TUserPropertiesDlg::StopRecording(int tag)
{
    FCapture->Stop();
    RestoreChangeButton(tag);
    UpdateControls();
}

void TUserPropertiesDlg::RestoreChangeButton(int tag)
{
    if (!FRecording[tag])
        return;
    FRecording[tag] = false;
    (tag == 0 ? FChangeGreeting : FChangeGreetingAA)->setText(tr("Change greeting"));
    (tag == 0 ? FCaptureGreeting : FCaptureGreetingAA)->hide();
    if (tag == 0)
        FGreetingsList->show();
}

void TUserPropertiesDlg::OnCaptureProgress(uint8_t state, int tag)
{
    if (tag < 0 || tag > 1)
        return;
    if (state == 0)
    {
        TCaptureSoundInterface* meter = tag == 0 ? FCaptureGreeting : FCaptureGreetingAA;
        meter->SetElapsed(FCapture->GetElapsed());
        meter->SetLevel(FCapture->GetPeak());
        return;
    }
    RestoreChangeButton(tag);
    UpdateControls();
}

void TUserPropertiesDlg::PlayGreeting(int tag)
{
    if (FUserCopy == nullptr)
        return;
    QString file;
    bool local = false;
    if (tag == 0)
    {
        const int index = SelectedGreeting();
        if (!CanPlayGreeting(index))
            return;
        local = !FLocalGreetings[index].isEmpty();
        file = local ? FLocalGreetings[index] : FUserCopy->GetGreetingFileName(index);
    }
    else
    {
        if (!HasAAGreeting())
            return;
        local = AAChanged();
        file = FAAGreeting;
    }
    StopAll();
    if (!local)
    {
        // The PBX's file comes down converted into a file of our own, which
        // goes when its playback ends.
        QString downloaded;
        try
        {
            downloaded = TVM_Center::Instance().MakeVoiceMailTempFile();
            ReceiveVoiceMessageFile(file, downloaded);
        }
        catch (const EVMOperationCancelled&)
        {
            if (!downloaded.isEmpty())
                QFile::remove(downloaded);
            UpdateControls();
            return;
        }
        catch (const EVMBox& failure)
        {
            if (!downloaded.isEmpty())
                QFile::remove(downloaded);
            ShowError(FormatPopupText(tr("Failed to download greeting: %s"), {QString::fromUtf8(failure.what())}));
            UpdateControls();
            return;
        }
        file = downloaded;
    }
    const HRESULT result = FPlayback->Play(file, tag, false, !local);
    if (result < 0)
    {
        if (!local)
            QFile::remove(file);
        ShowError(FormatPopupText(tr("Unable to play greeting: %s"),
                                  {QStringLiteral("0x%1").arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0'))}));
        UpdateControls();
        return;
    }
    FPlaying[tag] = true;
    (tag == 0 ? FPlayGreeting : FPlayGreetingAA)->setText(tr("Stop"));
    UpdateControls();
}

void TUserPropertiesDlg::StopPlaying(int tag)
{
    FPlayback->Stop();
    RestorePlayButton(tag);
    UpdateControls();
}

void TUserPropertiesDlg::RestorePlayButton(int tag)
{
    if (!FPlaying[tag])
        return;
    FPlaying[tag] = false;
    (tag == 0 ? FPlayGreeting : FPlayGreetingAA)->setText(tr("Play"));
}

void TUserPropertiesDlg::OnPlaybackProgress(uint8_t state, int tag)
{
    if (state != 2 || tag < 0 || tag > 1)
        return;
    RestorePlayButton(tag);
    UpdateControls();
}

bool TUserPropertiesDlg::Apply()
{
    StopAll();
    bool current = false;
    {
        vm_user_properties::TUserPropertiesCenterLock lock;
        TVM_QV_User_Adapter* adapter = lock.Center().GetUserAdapter();
        current = adapter != nullptr && adapter->User() != nullptr && FUserCopy != nullptr &&
                  adapter->VersionId() == FLoadedVersion;
    }
    if (!current)
    {
        ShowInformation(tr("Sorry, but your user info is out of date. You have no way to save changed info now. "
                           "All changes will be cancelled."));
        UpdateControls();
        return false;
    }
    QVector<Vmclient_user_field_change> changes;
    // The paths the changes point at live until the submission is done.
    std::vector<QByteArray> paths;
    paths.reserve(FLocalGreetings.size() + 1);
    if (FActiveGreeting != FUserCopy->ActiveGreetingNum)
    {
        Vmclient_user_field_change change{};
        change.type_ = VMFT_activeGreetingNum;
        change.activeGreetingNum_() = FActiveGreeting;
        changes.append(change);
    }
    try
    {
        for (int i = 0; i < static_cast<int>(FLocalGreetings.size()); ++i)
        {
            if (FLocalGreetings[i].isEmpty())
                continue;
            TMessagePathAndSize record;
            UploadOwnVoiceMessage(FLocalGreetings[i], record);
            paths.push_back(record.Path.toUtf8());
            Vmclient_user_field_change change{};
            change.type_ = static_cast<Vmclient_user_field_type>(VMFT_greetingFilename1 + i);
            change.greetingFilename1_() = paths.back().data();
            changes.append(change);
        }
        if (AAChanged())
        {
            TMessagePathAndSize record;
            UploadOwnVoiceMessage(FAAGreeting, record);
            paths.push_back(record.Path.toUtf8());
            Vmclient_user_field_change change{};
            change.type_ = VMFT_greetingAA;
            change.greetingAA_() = paths.back().data();
            changes.append(change);
        }
    }
    catch (const EVMOperationCancelled&)
    {
        UpdateControls();
        return false;
    }
    catch (const EVMBox& failure)
    {
        ShowError(FormatPopupText(tr("Unable to upload greeting: %s"), {QString::fromUtf8(failure.what())}));
        UpdateControls();
        return false;
    }
    if (changes.isEmpty())
        return true;
    const int result = TVM_Center::Instance().SubmitUserChanges(changes);
    if (result != vm_user_properties::ResultOk)
    {
        ShowError(ResultText(result));
        UpdateControls();
        return false;
    }
    DeleteAllLocal();
    UpdateControls();
    return true;
}

void TUserPropertiesDlg::done(int result)
{
    StopAll();
    DeleteAllLocal();
    if (TAbstractStorage* storage = VMFileTransport().UserStorage())
    {
        storage->SetSection(vm_user_properties::PlacementSection);
        storage->WritePlacement(vm_user_properties::PlacementValue, this);
    }
    QDialog::done(result);
}

void TUserPropertiesDlg::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_VM_CLOSING)
        reject();
    else if (id == KM_VM_BOX_CHANGED)
        Reload();
}

void ShowUserProperties(QWidget* owner)
{
    if (!TVM_Center::Instance().HasVMUser())
        return;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (auto* open = qobject_cast<TUserPropertiesDlg*>(widget); open != nullptr && open->isVisible())
        {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* dialog = new TUserPropertiesDlg(owner);
    dialog->exec();
    dialog->deleteLater();
}
