#include "UserSoundsMediator.h"

#include "FileTools.h"
#include "QVUserResourcesLocal.h"
#include "SoundFilePlayer.h"
#include "Tools.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPalette>
#include <QVariant>

#include <limits>

namespace
{
// The dialog's translation context: the sounds page is one of its pages.
struct TUserSoundsMediatorTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

const char* const UserSoundsKindCaptions[TUserSounds::Count] = {
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "On receipt of IM"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "On receipt of Chat message"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "On receipt of Chat request"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "On incoming external call"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "On incoming internal call"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Call on hold"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "For failure"),
    QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "For voice mail"),
};

// The interval choices: "No" first, then the intervals with their units.
QStringList UserSoundsIntervalItems()
{
    return CommaTextToStrings(GetTimeIntervalItems());
}

// The word for no repeat as the choices show it.
QString UserSoundsNoRepeatText()
{
    const QStringList items = UserSoundsIntervalItems();
    return items.isEmpty() ? QStringLiteral("No") : items.constFirst();
}

bool UserSoundsIsDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}
} // namespace

QString TUserSoundsMediator::KindCaption(int kind)
{
    return TUserSoundsMediatorTexts::tr(UserSoundsKindCaptions[TUserSounds().GetItem(kind).Kind()]);
}

int TUserSoundsMediator::ParseRepeatText(const QString& text, int previous)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(UserSoundsNoRepeatText(), Qt::CaseInsensitive) == 0)
        return 0;
    qsizetype first = 0;
    while (first < trimmed.size() && UserSoundsIsDigit(trimmed[first]))
        ++first;
    bool ok = false;
    if (first == trimmed.size())
    {
        const int number = trimmed.toInt(&ok);
        return ok && QString::number(number) == trimmed ? number : previous;
    }
    if (first == 0)
        return previous;
    const int number = trimmed.left(first).toInt(&ok);
    if (!ok)
        return previous;
    const QString rest = trimmed.mid(first + 1).trimmed();
    if (!rest.startsWith(QLatin1String("minute"), Qt::CaseInsensitive))
        return number;
    return number <= std::numeric_limits<int>::max() / 60 ? number * 60 : previous;
}

QString TUserSoundsMediator::RepeatText(int seconds)
{
    if (seconds <= 0)
        return UserSoundsNoRepeatText();
    return IQVORDateTimeFormatter().DurationToStr(static_cast<uint32_t>(seconds));
}

bool TUserSoundsMediator::SoundFileExists(const TUserSound& sound)
{
    const QString name = UnquotedFileName(sound.FileName);
    return !name.isEmpty() && QFileInfo(name).isFile();
}

void TUserSoundsMediator::SetDefaultFile(void* row)
{
    TUserSound& sound = SoundOf(row);
    if (sound.FileName.isEmpty())
        return;
    sound.FileName.clear();
    Changed();
}

int TUserSoundsMediator::GetRowCount(TKovrinGrid*)
{
    return TUserSounds::Count;
}

void* TUserSoundsMediator::GetRow(TKovrinGrid*, int index)
{
    return &FSounds.GetItem(index);
}

void TUserSoundsMediator::GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose, QVariant& value)
{
    const TUserSound& sound = SoundOf(row);
    switch (tag)
    {
    case uscActive: value = sound.Active; break;
    case uscEvent: value = KindCaption(sound.Kind()); break;
    case uscFileName:
        value = sound.Active && sound.FileName.isEmpty() ? TUserSoundsMediatorTexts::tr("Windows default beep")
                                                         : sound.FileName;
        break;
    case uscRepeat: value = sound.Active ? RepeatText(sound.RepeatSeconds) : QString(); break;
    default: break;
    }
}

void TUserSoundsMediator::SetCellValue(TKovrinGrid*, int tag, void* row, const QVariant& value)
{
    TUserSound& sound = SoundOf(row);
    switch (tag)
    {
    case uscActive:
        if (sound.Active == value.toBool())
            return;
        sound.Active = value.toBool();
        break;
    case uscFileName:
        if (sound.FileName == value.toString())
            return;
        sound.FileName = value.toString();
        break;
    case uscRepeat:
    {
        const int seconds = ParseRepeatText(value.toString(), sound.RepeatSeconds);
        if (seconds == sound.RepeatSeconds)
            return;
        sound.RepeatSeconds = seconds;
        break;
    }
    default: return;
    }
    Changed();
}

void TUserSoundsMediator::GetCellFontColor(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState,
                                           QColor& color)
{
    const TUserSound& sound = SoundOf(row);
    const QColor disabled = grid != nullptr ? grid->palette().color(QPalette::Disabled, QPalette::Text)
                                            : QPalette().color(QPalette::Disabled, QPalette::Text);
    if (!sound.Active)
        color = disabled;
    else if (tag == uscFileName)
    {
        if (sound.FileName.isEmpty())
            color = disabled;
        else if (!SoundFileExists(sound))
            color = QColor(Qt::red);
    }
}

void TUserSoundsMediator::GetEditType(TKovrinGrid*, int tag, void*, TEditType& editType)
{
    if (tag == uscEvent)
        editType = etNone;
}

void TUserSoundsMediator::PrepareEditor(TKovrinGrid*, int tag, void*, TEditType, QWidget*& editorControl)
{
    if (tag != uscRepeat)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(editorControl))
        FillIntervals(*combo);
}

void TUserSoundsMediator::FillIntervals(QComboBox& combo)
{
    const QStringList items = UserSoundsIntervalItems();
    QStringList shown;
    for (int i = 0; i < combo.count(); ++i)
        shown << combo.itemText(i);
    if (shown != items)
    {
        combo.clear();
        combo.addItems(items);
    }
    combo.setMaxVisibleItems(16);
}

void TUserSoundsMediator::EditButtonClick(TKovrinGrid* grid, int tag, void* row)
{
    if (tag != uscFileName || FDialog)
        return;
    TUserSound& sound = SoundOf(row);
    const QString current = UnquotedFileName(sound.FileName);
    // On the heap: the window it belongs to may go while it is open.
    QPointer<QFileDialog> dialog =
        new QFileDialog(grid != nullptr ? grid->window() : nullptr, TUserSoundsMediatorTexts::tr("Browse for sound"));
    dialog->setObjectName(QStringLiteral("SoundFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    dialog->setNameFilters(
        {TUserSoundsMediatorTexts::tr("Sounds (*.wav)"), TUserSoundsMediatorTexts::tr("All files (*.*)")});
    // A name that is no valid file name is not offered (the dialog opens
    // without one).
    if (!current.isEmpty() && IsSafeFileName(current))
    {
        const QFileInfo info(current);
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }
    FDialog = dialog;
    const int result = RunFileDialog ? RunFileDialog(*dialog) : dialog->exec();
    if (!dialog)
        return;
    FDialog = nullptr;
    const QStringList chosen = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.constFirst() == sound.FileName)
        return;
    sound.FileName = chosen.constFirst();
    if (grid != nullptr)
        grid->InvalidateGrid();
    Changed();
}

QFileDialog* TUserSoundsMediator::OpenDialog() const
{
    return FDialog.data();
}

void TUserSoundsMediator::CloseDialog()
{
    if (FDialog)
        CloseCommonDialog(FDialog.data());
}

void TUserSoundsMediator::Changed()
{
    if (OnChange)
        OnChange();
}
