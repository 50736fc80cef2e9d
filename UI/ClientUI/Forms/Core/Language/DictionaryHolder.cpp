#include "DictionaryHolder.h"

#include "AppNotifications.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <algorithm>
#include <stdexcept>

namespace
{
const QString SourceLanguage = QStringLiteral("en");
const QString FilePrefix = QStringLiteral("QVUser_");

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

TDictionaryHolder* GHolder = nullptr;
} // namespace

// ---- dictionary ---------------------------------------------------------------

TQVDictionary::TQVDictionary(const QString& folder) : FFolder(WithSlash(folder)) {}

TQVDictionary::~TQVDictionary()
{
    if (FTranslator && QCoreApplication::instance() != nullptr)
        QCoreApplication::removeTranslator(FTranslator.get());
}

void TQVDictionary::Open()
{
    QStringList codes;
    const QStringList files =
        QDir(FFolder).entryList(QStringList{FilePrefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    // A file that cannot be loaded or translates nothing is no language:
    // choosing it would change nothing.
    for (const QString& file : files)
    {
        QTranslator probe;
        if (probe.load(FFolder + file) && !probe.isEmpty())
            codes.append(QFileInfo(file).completeBaseName().mid(FilePrefix.size()));
    }
    if (codes.isEmpty())
        throw std::runtime_error(
            QStringLiteral("No dictionary file %1*.qm in %2").arg(FilePrefix, FFolder).toStdString());
    if (codes.removeAll(SourceLanguage) > 0)
        codes.prepend(SourceLanguage);
    FLanguages = codes;
    if (FSelected < 0 || FSelected >= FLanguages.size())
        FSelected = 0;
    Install(FSelected);
    FOpen = true;
}

QString TQVDictionary::LanguageCode(int index) const
{
    return index >= 0 && index < FLanguages.size() ? FLanguages.at(index) : QString();
}

QString TQVDictionary::LanguageName(int index) const
{
    const QString code = LanguageCode(index);
    return code.isEmpty() ? QString() : QLocale::languageToString(QLocale(code).language());
}

QString TQVDictionary::NativeLanguageName(int index) const
{
    const QString code = LanguageCode(index);
    return code.isEmpty() ? QString() : QLocale(code).nativeLanguageName();
}

bool TQVDictionary::SelectLanguage(int index)
{
    if (!FOpen)
    {
        FSelected = index;
        return false;
    }
    if (index < 0 || index >= FLanguages.size() || index == FSelected)
        return false;
    Install(index);
    FSelected = index;
    return true;
}

void TQVDictionary::Install(int index)
{
    auto translator = std::make_unique<QTranslator>();
    const QString file = FFolder + FilePrefix + FLanguages.at(index) + QStringLiteral(".qm");
    if (!translator->load(file))
        throw std::runtime_error(QStringLiteral("The dictionary file %1 cannot be loaded").arg(file).toStdString());
    if (FTranslator)
        QCoreApplication::removeTranslator(FTranslator.get());
    FTranslator = std::move(translator);
    QCoreApplication::installTranslator(FTranslator.get());
}

// ---- language list ------------------------------------------------------------

bool BuildLanguageList(QVector<TLanguageItem>& items, int& selected, const TQVDictionary& dictionary, bool)
{
    if (!dictionary.IsOpen())
        return false;
    items.clear();
    selected = -1;
    for (int index = 0; index < dictionary.LanguageCount(); ++index)
    {
        const QString name = dictionary.LanguageName(index);
        const QString native = dictionary.NativeLanguageName(index);
        TLanguageItem item;
        item.Language = index;
        if (!name.isEmpty() && !native.isEmpty() && name != native)
            item.Text = QStringLiteral("%1 (%2)").arg(name, native);
        else
            item.Text = !name.isEmpty() ? name : native;
        if (index == dictionary.CurrentLanguage())
            selected = static_cast<int>(items.size());
        items.append(item);
    }
    return true;
}

int ReadLanguageIndex(int fallback)
{
    bool ok = false;
    const int index = OpenLogonHistory()->value(QStringLiteral("Language/Language"), fallback).toInt(&ok);
    return ok ? index : fallback;
}

bool HasStoredLanguage()
{
    bool ok = false;
    OpenLogonHistory()->value(QStringLiteral("Language/Language")).toInt(&ok);
    return ok;
}

namespace
{
QStringList SystemLanguages()
{
    return QLocale::system().uiLanguages();
}

TDesktopLanguages GDesktopLanguages = &SystemLanguages;
} // namespace

QStringList DesktopLanguages()
{
    return GDesktopLanguages();
}

TDesktopLanguages SetDesktopLanguages(TDesktopLanguages languages)
{
    const TDesktopLanguages previous = GDesktopLanguages;
    GDesktopLanguages = languages != nullptr ? languages : &SystemLanguages;
    return previous;
}

int DesktopLanguageIndex(const TQVDictionary& dictionary, const QStringList& tags)
{
    for (const QString& tag : tags)
    {
        const QLocale::Language wanted = QLocale(tag).language();
        // "C" and unknown tags ask for no language of ours.
        if (wanted == QLocale::C || wanted == QLocale::AnyLanguage)
            continue;
        for (int index = 0; index < dictionary.LanguageCount(); ++index)
            if (QLocale(dictionary.LanguageCode(index)).language() == wanted)
                return index;
    }
    return -1;
}

void WriteLanguageIndex(int index)
{
    OpenLogonHistory()->setValue(QStringLiteral("Language/Language"), index);
}

// ---- the data module ------------------------------------------------------------

TDictionaryHolder::TDictionaryHolder(const QString& folder, QObject* parent)
    : QObject(parent), FDictionary(std::make_unique<TQVDictionary>(folder.isEmpty() ? GetProgramFolder() : folder))
{
    setObjectName(QStringLiteral("DictionaryHolder"));
    GHolder = this;
    DataModuleCreate();
}

TDictionaryHolder::~TDictionaryHolder()
{
    if (GHolder == this)
        GHolder = nullptr;
}

void TDictionaryHolder::DataModuleCreate()
{
    const bool stored = HasStoredLanguage();
    FDictionary->SelectLanguage(ReadLanguageIndex(0));
    try
    {
        FDictionary->Open();
        // A stored choice always wins; the first run speaks the desktop's
        // language when it can.
        if (!stored)
        {
            const int desktop = DesktopLanguageIndex(*FDictionary, DesktopLanguages());
            if (desktop >= 0)
                FDictionary->SelectLanguage(desktop);
        }
        return;
    }
    catch (const std::exception&)
    {
    }
    try
    {
        FDictionary->SelectLanguage(0);
        FDictionary->Open();
    }
    catch (const std::exception& error)
    {
        ShowError(QString::fromUtf8(error.what()));
    }
}

void TDictionaryHolder::ChangeLanguage(int index)
{
    if (FDictionary->SelectLanguage(index))
        DictionaryLanguageChange();
}

void TDictionaryHolder::DictionaryLanguageChange()
{
    UI_Notification(KM_LANGUAGE_CHANGED);
    UI_Notification(KM_USER_PREFERENCES_CHANGED);
}

TDictionaryHolder* DictionaryHolder()
{
    return GHolder;
}
