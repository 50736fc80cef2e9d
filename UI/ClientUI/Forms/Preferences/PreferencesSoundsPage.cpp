#include "PreferencesSoundsPage.h"

#include "AppNotifications.h"
#include "FileTools.h"
#include "KovrinGridEditors.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "SoundFilePlayer.h"
#include "Tools.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"
#include "UserSoundsMediator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesSoundsPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

constexpr int SoundsPlayTimerMs = 500;
} // namespace

TPreferencesSoundsPage::TPreferencesSoundsPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page), FMediator(std::make_unique<TUserSoundsMediator>())
{
    auto* layout = new QVBoxLayout(page);
    SoundsGrid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(page);
    SoundsGrid->setObjectName(QStringLiteral("SoundsGrid"));
    FGrid = SoundsGrid;
    const struct
    {
        int Tag;
        const char* Caption;
        TEditType EditType;
    } columns[] = {
        {uscActive, "", etCheckBox},
        {uscEvent, QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Event"), etNone},
        {uscFileName, QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Sound file name"), etDialog},
        {uscRepeat, QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Repeat"), etComboBox},
    };
    for (const auto& info : columns)
    {
        auto* column = new TKovrinGridColumn(page);
        column->SetGrid(SoundsGrid);
        column->SetTag(info.Tag);
        column->SetHeaderCaption(*info.Caption != '\0' ? TPreferencesSoundsPageTexts::tr(info.Caption) : QString());
        column->SetResizeable(false);
        column->SetEditType(info.EditType);
    }
    auto* intervals = new QComboBox(page);
    intervals->setObjectName(QStringLiteral("cbRepeatInterval"));
    intervals->setVisible(false);
    SoundsGrid->Columns().FindByTag(uscRepeat)->SetEditorControl(intervals);
    SoundsGrid->SetOptions(SoundsGrid->Options() | kgFixedVertLine | kgFixedHorzLine | kgVertLine | kgHorzLine |
                           kgEditing | kgDrawFocusRect);
    SoundsGrid->SetMediator(FMediator.get());
    // Its columns always share its width and it is as high as its rows
    // (LayoutGrid), so it never needs a scroll bar; one that showed for a
    // moment while the page was laid out would be measured into its
    // height for good.
    SoundsGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SoundsGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(SoundsGrid);

    auto* buttons = new QHBoxLayout;
    bDefault = new QPushButton(TPreferencesSoundsPageTexts::tr("Default"), page);
    bDefault->setObjectName(QStringLiteral("bDefaultSound"));
    bDefault->setAutoDefault(false);
    bPlay = new QPushButton(TPreferencesSoundsPageTexts::tr("&Play"), page);
    bPlay->setObjectName(QStringLiteral("bPlaySound"));
    bPlay->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(bDefault);
    buttons->addWidget(bPlay);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Only its playing is used; the page's own button drives it.
    MediaPlayer = new TMediaPlayer(page);
    MediaPlayer->setObjectName(QStringLiteral("SoundsMediaPlayer"));
    MediaPlayer->setVisible(false);
    PlayTimer = new QTimer(this);
    PlayTimer->setObjectName(QStringLiteral("SoundsPlayTimer"));
    PlayTimer->setInterval(SoundsPlayTimerMs);

    FMediator->RunFileDialog = [this](QFileDialog& dialog) { return State.Environment.ExecDialog(dialog); };
    FMediator->OnChange = [this]() {
        SoundsGrid->InvalidateGrid();
        Changed();
    };
    SoundsGrid->OnSelectDataCell = [this](TKovrinGrid*, int, void*, bool&) {
        // The grid makes the cell current after asking.
        QTimer::singleShot(0, this, [this]() { UpdateControls(); });
    };
    QObject::connect(bPlay, &QPushButton::clicked, this, [this]() { bPlayClick(); });
    QObject::connect(bDefault, &QPushButton::clicked, this, [this]() { bDefaultClick(); });
    QObject::connect(PlayTimer, &QTimer::timeout, this, [this]() { PlayTimerTick(); });
    SoundsGrid->installEventFilter(this);
    // The columns are fitted to the viewport's width, which the grid sets
    // only after its own resize has passed this filter: the viewport's
    // resize is the one that tells the new width.
    SoundsGrid->viewport()->installEventFilter(this);
    TSingleton::Create<TNotificationCenter>().AddObserver(
        KM_CLOSE, NotificationHandler<&TPreferencesSoundsPage::OnNotify>(this));
    LayoutGrid();
}

TPreferencesSoundsPage::~TPreferencesSoundsPage()
{
    TSingleton::Create<TNotificationCenter>().RemoveObserver(
        KM_CLOSE, NotificationHandler<&TPreferencesSoundsPage::OnNotify>(this));
    FMediator->OnChange = nullptr;
    FMediator->RunFileDialog = nullptr;
    // The grid goes with the page widget, after this object: the mediator
    // stays as long as the grid.
    if (FGrid)
    {
        FGrid->OnSelectDataCell = nullptr;
        TUserSoundsMediator* mediator = FMediator.release();
        QObject::connect(FGrid.data(), &QObject::destroyed, [mediator]() { delete mediator; });
    }
}

void TPreferencesSoundsPage::Fill()
{
    FMediator->Sounds().Assign(State.Preferences.Sounds().Sounds);
    SoundsGrid->RefreshData();
    SoundsGrid->InvalidateGrid();
}

bool TPreferencesSoundsPage::IsModified() const
{
    return !(FMediator->Sounds() == State.Preferences.Sounds().Sounds);
}

void TPreferencesSoundsPage::Write()
{
    State.Preferences.Sounds().Sounds.Assign(FMediator->Sounds());
}

TUserSound* TPreferencesSoundsPage::CurrentSound() const
{
    void* row = SoundsGrid->GetRowObject(SoundsGrid->GetCurrentDataRow());
    return row != nullptr ? &TUserSoundsMediator::SoundOf(row) : nullptr;
}

void TPreferencesSoundsPage::UpdateControls()
{
    // While it plays the button stops it.
    if (MediaPlayer->Mode() == mpPlaying)
        return;
    const TUserSound* sound = CurrentSound();
    bDefault->setEnabled(sound != nullptr);
    bPlay->setEnabled(sound != nullptr && sound->Active &&
                      (sound->FileName.isEmpty() || TUserSoundsMediator::SoundFileExists(*sound)));
}

void TPreferencesSoundsPage::bPlayClick()
{
    if (MediaPlayer->Mode() == mpPlaying)
    {
        MediaPlayer->Stop();
        PlayTimerTick();
        return;
    }
    const TUserSound* sound = CurrentSound();
    if (sound == nullptr || !sound->Active)
        return;
    if (sound->FileName.isEmpty())
    {
        DefaultBeep();
        return;
    }
    if (!TUserSoundsMediator::SoundFileExists(*sound))
        return;
    try
    {
        MediaPlayer->Close();
        MediaPlayer->FileName = GetShortPath(UnquotedFileName(sound->FileName));
        MediaPlayer->Open();
        MediaPlayer->Play();
    }
    catch (const EMediaPlayerError& error)
    {
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    bPlay->setText(TPreferencesSoundsPageTexts::tr("Stop"));
    PlayTimer->start();
}

void TPreferencesSoundsPage::PlayTimerTick()
{
    if (MediaPlayer->Mode() == mpPlaying)
    {
        bPlay->setText(TPreferencesSoundsPageTexts::tr("Stop"));
        return;
    }
    bPlay->setText(TPreferencesSoundsPageTexts::tr("&Play"));
    PlayTimer->stop();
    UpdateControls();
}

void TPreferencesSoundsPage::bDefaultClick()
{
    void* row = SoundsGrid->GetRowObject(SoundsGrid->GetCurrentDataRow());
    if (row != nullptr)
        FMediator->SetDefaultFile(row);
}

bool TPreferencesSoundsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SoundsGrid->viewport() && event->type() == QEvent::Resize)
        LayoutGrid();
    else if (watched == SoundsGrid && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !SoundsGrid->EditorMode())
    {
        const TKovrinGridColumn* column = nullptr;
        void* row = nullptr;
        TKovrinGridColumn* current = nullptr;
        if (SoundsGrid->GetCellAt(SoundsGrid->Col(), SoundsGrid->GetCurrentDataRow(), row, current))
            column = current;
        if (column != nullptr && column->Tag() == uscFileName)
        {
            FMediator->SetDefaultFile(row);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TPreferencesSoundsPage::LayoutGrid()
{
    const QFontMetrics metrics(SoundsGrid->font());
    const int textHeight = metrics.height();
    const int headerHeight = textHeight + 6;
    SoundsGrid->SetHeaderRowHeight(headerHeight);
    const int margins = 4 + 2; // the cells' text margins and a grid line
    const int client = std::max(SoundsGrid->ClientWidth(), 1);

    // The check box is square.
    SoundsGrid->Columns().FindByTag(uscActive)->SetWidth(headerHeight);
    int eventWidth = 0;
    for (int kind = 0; kind < TUserSounds::Count; ++kind)
        eventWidth = std::max(eventWidth, metrics.horizontalAdvance(TUserSoundsMediator::KindCaption(kind) +
                                                                    QStringLiteral("  ")));
    eventWidth += margins;
    const bool eventWraps = eventWidth > client * 3 / 7;
    eventWidth = std::min(eventWidth, client * 3 / 7);
    SoundsGrid->Columns().FindByTag(uscEvent)->SetWidth(std::max(eventWidth, 1));

    // The drop-down's longest choice with its button beside it.
    int repeatWidth = metrics.horizontalAdvance(SoundsGrid->Columns().FindByTag(uscRepeat)->HeaderCaption());
    for (int seconds : {0, 1, 3, 5, 10, 15, 30, 60, 300, 600})
        repeatWidth = std::max(repeatWidth, metrics.horizontalAdvance(TUserSoundsMediator::RepeatText(seconds)));
    repeatWidth += SoundsGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * 2 + margins;
    const bool repeatWraps = repeatWidth > client / 4;
    repeatWidth = std::min(repeatWidth, client / 4);
    SoundsGrid->Columns().FindByTag(uscRepeat)->SetWidth(std::max(repeatWidth, 1));

    const int lines = 4 * SoundsGrid->GridLineWidth();
    SoundsGrid->Columns().FindByTag(uscFileName)->SetWidth(
        std::max(client - headerHeight - eventWidth - repeatWidth - lines, 1));

    const int rowHeight = eventWraps || repeatWraps ? 2 * textHeight + 4 : headerHeight;
    SoundsGrid->SetDefaultRowHeight(rowHeight);
    // Every row shows (the grid has no scroll bars: only its frame is
    // added).
    const int frame = 2 * SoundsGrid->frameWidth();
    SoundsGrid->setFixedHeight(headerHeight + TUserSounds::Count * rowHeight +
                               (TUserSounds::Count + 1) * SoundsGrid->GridLineWidth() + frame);
}

void TPreferencesSoundsPage::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_CLOSE)
        FMediator->CloseDialog();
}
