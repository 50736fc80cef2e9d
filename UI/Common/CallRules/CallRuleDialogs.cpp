#include "CallRuleDialogs.h"

#include "ClientPresenceCommon.h"
#include "IPDomainUtils.h"
#include "MessageDialogs.h"
#include "QVGroups.h"
#include "UserLookup.h"

#include "IPC_SystemSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace
{
struct TDialogTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallRuleDialogs)
};

// The program's user lookup: the current text, when there is one, is the
// list the lookup starts with.
bool ProgramUserLookup(int flags, const QString& text, QStringList& chosen)
{
    TUserLookupRecipients recipients;
    if (!text.isEmpty())
        recipients.push_back({text, nullptr});
    if (SelectFromUserLookup(static_cast<TUserLookupModes>(flags), recipients, nullptr) != mrOk)
        return false;
    for (const TUserLookupRecipient& recipient : recipients)
        chosen << recipient.Text;
    return !chosen.isEmpty();
}

TCallRuleDialogRunner InstalledRunner;
TCallRuleUserLookup InstalledLookup = ProgramUserLookup;
// The user lookup's single selection with contact information.
constexpr int SingleSelectionFlags = 5;

QGroupBox* Section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    return box;
}

// "HH:mm" on a 24-hour clock, "hh:mm AP" on a 12-hour one.
QString PickerTimeFormat()
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    return format.contains(QChar('a'), Qt::CaseInsensitive) ? QStringLiteral("hh:mm AP")
                                                            : QStringLiteral("HH:mm");
}

uint16_t PackTime(const QTime& time)
{
    return static_cast<uint16_t>(time.hour() * 256 + time.minute());
}

QTime UnpackTime(uint16_t time)
{
    return QTime(std::min(23, time / 256), std::min(59, time % 256));
}

QString CallerRefusedText(const QString& text)
{
    return TDialogTexts::tr("\"%1\" is invalid Phone Number or User ID").arg(text);
}
} // namespace

bool IsValidPhoneNumber(const QString& text)
{
    for (const QChar c : text)
    {
        if (c >= QChar('0') && c <= QChar('9'))
            continue;
        switch (c.unicode())
        {
        case ' ':
        case '#':
        case '(':
        case ')':
        case '*':
        case ',':
        case '-':
        case '.':
            continue;
        default:
            return false;
        }
    }
    return true;
}

TCallRuleDialogRunner SetCallRuleDialogRunner(TCallRuleDialogRunner runner)
{
    TCallRuleDialogRunner previous = std::move(InstalledRunner);
    InstalledRunner = std::move(runner);
    return previous;
}

int RunCallRuleDialog(QDialog& dialog)
{
    if (InstalledRunner)
        return InstalledRunner(dialog);
    return dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

TCallRuleUserLookup SetCallRuleUserLookup(TCallRuleUserLookup lookup)
{
    TCallRuleUserLookup previous = std::move(InstalledLookup);
    InstalledLookup = std::move(lookup);
    return previous;
}

// ---- the frame of every dialog ----

TCallRuleDialog::TCallRuleDialog(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
}

void TCallRuleDialog::Finish(QWidget* content)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(content);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FOk = new QPushButton(TDialogTexts::tr("OK"), this);
    FOk->setDefault(true);
    auto* cancel = new QPushButton(TDialogTexts::tr("Cancel"), this);
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QObject::connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCallRuleDialog::OkClick()
{
    if (Validate())
        accept();
}

// ---- presence ----

TfrmCallRulePresence::TfrmCallRulePresence(const QVector<Client_Presence>& offered, int selected,
                                           QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Your Presence"), parent)
{
    auto* section = Section(TDialogTexts::tr("Presence"), this);
    cbPresence = new QComboBox(section);
    for (const Client_Presence presence : offered)
        cbPresence->addItem(ClientPresenceToStr(presence));
    cbPresence->setCurrentIndex(selected);
    (new QVBoxLayout(section))->addWidget(cbPresence);
    Finish(section);
}

// ---- days ----

TFrameWeek::TFrameWeek(QWidget* parent) : QWidget(parent)
{
    const QString names[7] = {TDialogTexts::tr("Sunday"),   TDialogTexts::tr("Monday"),
                              TDialogTexts::tr("Tuesday"),  TDialogTexts::tr("Wednesday"),
                              TDialogTexts::tr("Thursday"), TDialogTexts::tr("Friday"),
                              TDialogTexts::tr("Saturday")};
    auto* layout = new QVBoxLayout(this);
    for (int day = 0; day < 7; ++day)
    {
        FDays[day] = new QCheckBox(names[day], this);
        if (day == Sunday || day == Saturday)
        {
            QPalette palette = FDays[day]->palette();
            palette.setColor(QPalette::WindowText, Qt::red);
            FDays[day]->setPalette(palette);
        }
        QObject::connect(FDays[day], &QCheckBox::clicked, this, [this] {
            if (OnClick)
                OnClick();
        });
        layout->addWidget(FDays[day]);
    }
}

void TFrameWeek::SetDays(TWeekDaysSet days)
{
    for (int day = 0; day < 7; ++day)
        FDays[day]->setChecked((days & WeekDayBit(static_cast<TWeekDays>(day))) != 0);
}

TWeekDaysSet TFrameWeek::Days() const
{
    TWeekDaysSet days = 0;
    for (int day = 0; day < 7; ++day)
        if (FDays[day]->isChecked())
            days |= WeekDayBit(static_cast<TWeekDays>(day));
    return days;
}

TfrmCallRuleDays::TfrmCallRuleDays(TWeekDaysSet days, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Days of Week"), parent)
{
    auto* section = Section(TDialogTexts::tr("Days of Week"), this);
    Week = new TFrameWeek(section);
    (new QVBoxLayout(section))->addWidget(Week);
    Finish(section);
    Week->SetDays(days);
    Week->OnClick = [this] { OkButton()->setEnabled(Week->Days() != 0); };
    Week->OnClick();
}

// ---- one caller ----

TfrmCallFromSource::TfrmCallFromSource(const QString& text, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Call Received From..."), parent)
{
    auto* section = Section(TDialogTexts::tr("Phone Number or User ID"), this);
    edNumber = new QLineEdit(section);
    edNumber->setMaxLength(256);
    edNumber->setMinimumWidth(260);
    edNumber->setText(text);
    edNumber->installEventFilter(this);
    LookupButton = new QPushButton(QStringLiteral("..."), section);
    LookupButton->setVisible(static_cast<bool>(InstalledLookup));
    auto* row = new QHBoxLayout(section);
    row->addWidget(edNumber);
    row->addWidget(LookupButton);
    QObject::connect(LookupButton, &QPushButton::clicked, this, [this] { LookupClick(); });
    Finish(section);
}

bool TfrmCallFromSource::eventFilter(QObject* watched, QEvent* event)
{
    // Quotes and commas separate the callers in the rule text.
    if (watched == edNumber && event->type() == QEvent::KeyPress)
    {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed == QLatin1String("\"") || typed == QLatin1String("'") || typed == QLatin1String(","))
            return true;
    }
    return TCallRuleDialog::eventFilter(watched, event);
}

void TfrmCallFromSource::LookupClick()
{
    if (!InstalledLookup)
        return;
    QStringList chosen;
    const QString text = edNumber->text().trimmed();
    if (InstalledLookup(SingleSelectionFlags, text, chosen) && !chosen.isEmpty())
        edNumber->setText(chosen.front());
}

bool TfrmCallFromSource::Validate()
{
    const QString text = edNumber->text().trimmed();
    // A blank, comma or quote cannot be carried by the rule text's caller
    // list, however it came in (typed keys are ignored, not pasted ones).
    if (text.isEmpty() || text.contains(QChar(' ')) || text.contains(QChar(',')) || text.contains(QChar('"')))
    {
        CallRuleMessages().ShowError(CallerRefusedText(text));
        return false;
    }
    const qsizetype at = text.indexOf(QChar('@'));
    if (at > 0)
    {
        try
        {
            ValidateHost(text.mid(at + 1));
            ValidateHost(text.left(at));
        }
        catch (const EIPDomainError& error)
        {
            CallRuleMessages().ShowError(error.Message());
            return false;
        }
        FResult = text;
        return true;
    }
    if (!IsValidPhoneNumber(text))
    {
        CallRuleMessages().ShowError(CallerRefusedText(text));
        return false;
    }
    FResult = QChar('#') + text;
    return true;
}

// ---- the callers ----

TfrmCallRuleFrom::TfrmCallRuleFrom(const QStringList& entries, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Call From"), parent), FEntries(entries)
{
    auto* content = new QWidget(this);
    lbFrom = new QListWidget(content);
    lbFrom->setMinimumSize(260, 160);
    AddButton = new QPushButton(TDialogTexts::tr("&Add..."), content);
    ModifyButton = new QPushButton(TDialogTexts::tr("&Modify..."), content);
    DeleteButton = new QPushButton(TDialogTexts::tr("&Delete"), content);
    auto* row = new QHBoxLayout(content);
    row->addWidget(lbFrom);
    auto* column = new QVBoxLayout;
    column->addWidget(AddButton);
    column->addWidget(ModifyButton);
    column->addWidget(DeleteButton);
    column->addStretch();
    row->addLayout(column);
    lbFrom->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(lbFrom, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(AddButton->text(), this, [this] { AddClick(); });
        menu.addAction(ModifyButton->text(), this, [this] { ModifyClick(); })->setEnabled(ModifyButton->isEnabled());
        menu.addAction(DeleteButton->text(), this, [this] { DeleteClick(); })->setEnabled(DeleteButton->isEnabled());
        menu.exec(lbFrom->mapToGlobal(at));
    });
    QObject::connect(AddButton, &QPushButton::clicked, this, [this] { AddClick(); });
    QObject::connect(ModifyButton, &QPushButton::clicked, this, [this] { ModifyClick(); });
    QObject::connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
    QObject::connect(lbFrom, &QListWidget::itemDoubleClicked, this, [this] { ModifyClick(); });
    QObject::connect(lbFrom, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    Finish(content);
    Fill(0);
}

void TfrmCallRuleFrom::Fill(int selected)
{
    lbFrom->clear();
    for (const QString& entry : FEntries)
    {
        // A phone number shows without its "#".
        auto* item = new QListWidgetItem(entry.startsWith(QChar('#')) ? entry.mid(1) : entry, lbFrom);
        item->setIcon(style()->standardIcon(entry.startsWith(QChar('#')) ? QStyle::SP_DriveNetIcon
                                                                         : QStyle::SP_DirHomeIcon));
    }
    if (!FEntries.isEmpty())
        lbFrom->setCurrentRow(std::clamp(selected, 0, static_cast<int>(FEntries.size()) - 1));
    UpdateButtons();
}

void TfrmCallRuleFrom::UpdateButtons()
{
    const bool selected = lbFrom->currentRow() >= 0;
    ModifyButton->setEnabled(selected);
    DeleteButton->setEnabled(selected);
    OkButton()->setEnabled(!FEntries.isEmpty());
}

void TfrmCallRuleFrom::AddClick()
{
    TfrmCallFromSource source(QString(), this);
    if (RunCallRuleDialog(source) == mrOk)
    {
        FEntries.append(source.Result());
        Fill(static_cast<int>(FEntries.size()) - 1);
    }
    lbFrom->setFocus();
    UpdateButtons();
}

void TfrmCallRuleFrom::ModifyClick()
{
    const int row = lbFrom->currentRow();
    if (row < 0 || row >= FEntries.size())
        return;
    const QString entry = FEntries.at(row);
    TfrmCallFromSource source(entry.startsWith(QChar('#')) ? entry.mid(1) : entry, this);
    if (RunCallRuleDialog(source) == mrOk)
    {
        FEntries[row] = source.Result();
        Fill(row);
    }
    lbFrom->setFocus();
    UpdateButtons();
}

void TfrmCallRuleFrom::DeleteClick()
{
    const int row = lbFrom->currentRow();
    if (row < 0 || row >= FEntries.size())
        return;
    FEntries.removeAt(row);
    Fill(row);
    lbFrom->setFocus();
    UpdateButtons();
}

// ---- date span ----

TfrmCallRuleDateSpan::TfrmCallRuleDateSpan(const TDateSpanList& spans, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Date Span"), parent), FSpans(spans)
{
    if (FSpans.isEmpty())
        FSpans.append(TDateSpan{QDate::currentDate(), QDate::currentDate(), true, true});
    const TDateSpan& span = FSpans.front();
    auto* section = Section(TDialogTexts::tr("Calls Received"), this);
    cbFrom = new QCheckBox(TDialogTexts::tr("From"), section);
    cbTo = new QCheckBox(TDialogTexts::tr("To"), section);
    dtFrom = new QDateEdit(span.DateFrom.isValid() ? span.DateFrom : QDate::currentDate(), section);
    dtTo = new QDateEdit(span.DateTo.isValid() ? span.DateTo : QDate::currentDate(), section);
    for (QDateEdit* picker : {dtFrom, dtTo})
    {
        picker->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        picker->setCalendarPopup(true);
    }
    cbFrom->setChecked(span.HasFrom);
    cbTo->setChecked(span.HasTo);
    auto* grid = new QVBoxLayout(section);
    for (auto [box, picker] : {std::pair{cbFrom, dtFrom}, std::pair{cbTo, dtTo}})
    {
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(picker);
        grid->addLayout(row);
        QObject::connect(box, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    }
    Finish(section);
    UpdateControls();
}

void TfrmCallRuleDateSpan::UpdateControls()
{
    dtFrom->setEnabled(cbFrom->isChecked());
    dtTo->setEnabled(cbTo->isChecked());
    OkButton()->setEnabled(cbFrom->isChecked() || cbTo->isChecked());
}

bool TfrmCallRuleDateSpan::Validate()
{
    if (cbFrom->isChecked() && cbTo->isChecked() && dtTo->date() < dtFrom->date())
    {
        CallRuleMessages().ShowError(TDialogTexts::tr("The \"date from\" can not be later than the \"date to\"!"));
        return false;
    }
    TDateSpan& span = FSpans.front();
    span.HasFrom = cbFrom->isChecked();
    span.HasTo = cbTo->isChecked();
    span.DateFrom = dtFrom->date();
    span.DateTo = dtTo->date();
    return true;
}

// ---- time frames ----

TFrameTimeFrame::TFrameTimeFrame(const QString& heading, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (!heading.isEmpty())
        row->addWidget(new QLabel(heading, this));
    row->addWidget(new QLabel(TDialogTexts::tr("From"), this));
    dtFrom = new QTimeEdit(this);
    row->addWidget(dtFrom);
    row->addWidget(new QLabel(TDialogTexts::tr("To"), this));
    dtTo = new QTimeEdit(this);
    row->addWidget(dtTo);
    for (QTimeEdit* picker : {dtFrom, dtTo})
        picker->setDisplayFormat(PickerTimeFormat());
}

TfrmCallRuleTimeFrame::TfrmCallRuleTimeFrame(const TTimeFrameList& frames, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Calls Received"), parent), FFrames(frames)
{
    const TTimeFrame spare{0, 12 * 256, false};
    if (FFrames.isEmpty())
    {
        FFrames = {spare, spare, spare};
        FFrames.front().Enabled = true;
    }
    while (FFrames.size() < 3)
        FFrames.append(spare);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    for (int index = 0; index < 3; ++index)
    {
        Frames[index] = new TFrameTimeFrame(index == 0 ? QString() : TDialogTexts::tr("OR"), content);
        Frames[index]->dtFrom->setTime(UnpackTime(FFrames.at(index).TimeFrom));
        Frames[index]->dtTo->setTime(UnpackTime(FFrames.at(index).TimeTo));
        FShown[index] = FFrames.at(index).Enabled;
        column->addWidget(Frames[index]);
    }
    auto* buttons = new QHBoxLayout;
    MoreButton = new QPushButton(TDialogTexts::tr("&More"), content);
    LessButton = new QPushButton(TDialogTexts::tr("&Less"), content);
    buttons->addWidget(MoreButton);
    buttons->addWidget(LessButton);
    buttons->addStretch();
    column->addLayout(buttons);
    QObject::connect(MoreButton, &QPushButton::clicked, this, [this] { MoreClick(); });
    QObject::connect(LessButton, &QPushButton::clicked, this, [this] { LessClick(); });
    Finish(content);
    UpdateControls();
}

void TfrmCallRuleTimeFrame::UpdateControls()
{
    int shown = 0;
    for (int index = 0; index < 3; ++index)
    {
        Frames[index]->setVisible(FShown[index]);
        shown += FShown[index] ? 1 : 0;
    }
    MoreButton->setEnabled(shown < 3);
    LessButton->setEnabled(shown > 1);
}

void TfrmCallRuleTimeFrame::MoreClick()
{
    for (bool& shown : FShown)
        if (!shown)
        {
            shown = true;
            break;
        }
    UpdateControls();
}

void TfrmCallRuleTimeFrame::LessClick()
{
    int shown = 0;
    for (const bool frame : FShown)
        shown += frame ? 1 : 0;
    if (shown <= 1)
        return;
    for (int index = 2; index >= 0; --index)
        if (FShown[index])
        {
            FShown[index] = false;
            break;
        }
    UpdateControls();
}

bool TfrmCallRuleTimeFrame::Validate()
{
    TTimeFrameList edited = FFrames;
    for (int index = 0; index < 3; ++index)
    {
        TTimeFrame& frame = edited[index];
        frame.Enabled = FShown[index];
        frame.TimeFrom = PackTime(Frames[index]->dtFrom->time());
        frame.TimeTo = PackTime(Frames[index]->dtTo->time());
        if (frame.Enabled && frame.TimeTo < frame.TimeFrom)
        {
            CallRuleMessages().ShowError(
                TDialogTexts::tr("\"Time From\" %1 can not be greater than \"Time To\" %2!\rPlease, correct time frame.")
                    .arg(PackedTimeToStr(frame.TimeFrom), PackedTimeToStr(frame.TimeTo)));
            return false;
        }
    }
    FFrames = edited;
    return true;
}

// ---- action ----

TfrmCallRuleAction::TfrmCallRuleAction(int32_t actionType, const QString& destination, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Call Handling Action"), parent)
{
    auto* section = Section(TDialogTexts::tr("Action Type"), this);
    rbForward = new QRadioButton(TDialogTexts::tr("&Forward to"), section);
    edDestination = new QLineEdit(destination, section);
    edDestination->setMaxLength(256);
    edDestination->setMinimumWidth(200);
    LookupButton = new QPushButton(QStringLiteral("..."), section);
    LookupButton->setVisible(static_cast<bool>(InstalledLookup));
    rbVoiceMail = new QRadioButton(TDialogTexts::tr("Forward to &Voice mail"), section);
    rbReject = new QRadioButton(TDialogTexts::tr("&Reject"), section);
    auto* column = new QVBoxLayout(section);
    auto* row = new QHBoxLayout;
    row->addWidget(rbForward);
    row->addWidget(edDestination);
    row->addWidget(LookupButton);
    column->addLayout(row);
    column->addWidget(rbVoiceMail);
    column->addWidget(rbReject);
    switch (actionType)
    {
    case chrForward2VM:
        rbVoiceMail->setChecked(true);
        break;
    case chrReject:
        rbReject->setChecked(true);
        break;
    default:
        rbForward->setChecked(true);
        break;
    }
    for (QRadioButton* button : {rbForward, rbVoiceMail, rbReject})
        QObject::connect(button, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    QObject::connect(rbForward, &QRadioButton::clicked, this, [this] {
        if (isActiveWindow())
            edDestination->setFocus();
    });
    QObject::connect(edDestination, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    QObject::connect(LookupButton, &QPushButton::clicked, this, [this] { LookupClick(); });
    Finish(section);
    UpdateControls();
}

int32_t TfrmCallRuleAction::ActionType() const
{
    if (rbVoiceMail->isChecked())
        return chrForward2VM;
    if (rbReject->isChecked())
        return chrReject;
    return chrForward2Address;
}

void TfrmCallRuleAction::UpdateControls()
{
    edDestination->setEnabled(rbForward->isChecked());
    LookupButton->setEnabled(rbForward->isChecked());
    OkButton()->setEnabled(!rbForward->isChecked() || !edDestination->text().trimmed().isEmpty());
}

void TfrmCallRuleAction::LookupClick()
{
    if (!InstalledLookup)
        return;
    QStringList chosen;
    if (InstalledLookup(SingleSelectionFlags, edDestination->text().trimmed(), chosen) && !chosen.isEmpty())
        edDestination->setText(chosen.front());
}

bool TfrmCallRuleAction::Validate()
{
    if (rbReject->isChecked())
    {
        CallRuleMessages().ShowWarning(
            TDialogTexts::tr("You are setting up a call handling rule which will reject calls. \rAll calls matching this rule will be dropped by the system without notification!"));
        return true;
    }
    if (!rbForward->isChecked())
        return true;
    const QString destination = edDestination->text();
    const QString phoneRefused = TDialogTexts::tr(
        "Phone number or extension you entered is invalid!\rValid characters for extension: \"0\"-\"9\", \"(\", \")\", \"-\", \"*\", \"#\"");
    // The rule text cannot carry a quote in the destination.
    if (destination.contains(QChar('"')))
    {
        CallRuleMessages().ShowError(phoneRefused);
        return false;
    }
    const qsizetype at = destination.indexOf(QChar('@'));
    if (at >= 0)
    {
        try
        {
            ValidateHost(destination.mid(at + 1));
        }
        catch (const EIPDomainError& error)
        {
            CallRuleMessages().ShowError(error.Message());
            return false;
        }
        return true;
    }
    if (!IsValidPhoneNumber(destination))
    {
        CallRuleMessages().ShowError(phoneRefused);
        return false;
    }
    return true;
}

// ---- input box ----

TfrmCallRuleInputbox::TfrmCallRuleInputbox(const QString& caption, const QString& prompt, int minimum,
                                           int maximum, const QString& text, QWidget* parent)
    : TCallRuleDialog(caption, parent), FMinimum(minimum), FMaximum(maximum)
{
    auto* content = new QWidget(this);
    Prompt = new QLabel(prompt, content);
    edValue = new QLineEdit(text, content);
    edValue->setMaxLength(4);
    // Digits only; editing keys pass as they always do.
    edValue->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edValue));
    auto* column = new QVBoxLayout(content);
    column->addWidget(Prompt);
    column->addWidget(edValue);
    Finish(content);
}

bool TfrmCallRuleInputbox::Validate()
{
    bool ok = false;
    const int value = edValue->text().trimmed().toInt(&ok);
    if (!ok)
    {
        CallRuleMessages().ShowError(TDialogTexts::tr("Invalid numeric value!"));
        return false;
    }
    if (value < FMinimum || value > FMaximum)
    {
        CallRuleMessages().ShowError(
            TDialogTexts::tr("The value you entered is out of range!\rAllowed values are within %1..%2.")
                .arg(FMinimum)
                .arg(FMaximum));
        return false;
    }
    return true;
}

bool InputNumber(const QString& caption, const QString& prompt, int minimum, QString& text, int maximum)
{
    TfrmCallRuleInputbox box(caption, prompt, minimum, maximum, text);
    if (RunCallRuleDialog(box) != mrOk)
        return false;
    text = box.edValue->text();
    return true;
}

// ---- location ----

TfrmCallRuleLocation::TfrmCallRuleLocation(const TQVGroups& systems, int32_t locationId, QWidget* parent)
    : TCallRuleDialog(TDialogTexts::tr("Location Rule"), parent)
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(TDialogTexts::tr("Office Location"), content));
    cmLocation = new QComboBox(content);
    cmLocation->setMinimumWidth(200);
    column->addWidget(cmLocation);
    int selected = -1;
    for (int index = 0; index < systems.Count(); ++index)
    {
        const TQVSystem& system = systems.GetSystem(index);
        cmLocation->addItem(system.Name, system.Number);
        if (system.Number == locationId && selected < 0)
            selected = index;
    }
    cmLocation->setCurrentIndex(selected);
    QObject::connect(cmLocation, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    Finish(content);
    UpdateControls();
}

void TfrmCallRuleLocation::UpdateControls()
{
    OkButton()->setEnabled(cmLocation->currentIndex() >= 0);
}

int32_t TfrmCallRuleLocation::LocationID() const
{
    return cmLocation->currentData().toInt();
}

QString TfrmCallRuleLocation::LocationName() const
{
    return cmLocation->currentText();
}

// ---- the items' dialogs ----

int TCallRuleProgramDialogs::InputNumber(const QString& caption, const QString& prompt, int minimum,
                                         int maximum, QString& text)
{
    return ::InputNumber(caption, prompt, minimum, text, maximum) ? mrOk : mrCancel;
}

int TCallRuleProgramDialogs::SelectPresence(const QVector<Client_Presence>& offered, int& selected)
{
    TfrmCallRulePresence dialog(offered, selected);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
        selected = dialog.cbPresence->currentIndex();
    return result;
}

int TCallRuleProgramDialogs::EditCallFrom(QStringList& entries)
{
    TfrmCallRuleFrom dialog(entries);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
        entries = dialog.Entries();
    return result;
}

int TCallRuleProgramDialogs::EditDateSpans(TDateSpanList& spans)
{
    TfrmCallRuleDateSpan dialog(spans);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
        spans = dialog.Spans();
    return result;
}

int TCallRuleProgramDialogs::EditTimeFrames(TTimeFrameList& frames)
{
    TfrmCallRuleTimeFrame dialog(frames);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
        frames = dialog.TimeFrames();
    return result;
}

int TCallRuleProgramDialogs::EditWeekDays(TWeekDaysSet& days)
{
    TfrmCallRuleDays dialog(days);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
        days = dialog.Week->Days();
    return result;
}

int TCallRuleProgramDialogs::SelectLocation(int32_t& locationId, QString& locationName)
{
    TfrmCallRuleLocation dialog(CallRuleSystems(), locationId);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
    {
        locationId = dialog.LocationID();
        locationName = dialog.LocationName();
    }
    return result;
}

int TCallRuleProgramDialogs::EditAction(int32_t& actionType, QString& destination)
{
    TfrmCallRuleAction dialog(actionType, destination);
    const int result = RunCallRuleDialog(dialog);
    if (result == mrOk)
    {
        actionType = dialog.ActionType();
        destination = dialog.edDestination->text();
    }
    return result;
}

void InstallProgramCallRuleDialogs()
{
    static TCallRuleProgramDialogs program;
    if (CallRuleDialogs() == nullptr)
        SetCallRuleDialogs(&program);
}
