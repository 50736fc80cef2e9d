#pragma once

// The program's translations: the dictionary is the set of Qt Linguist
// files "QVUser_<language>.qm" in one folder (beside the program); each
// file is one language, the program's source language (English, "en")
// first, the others in the order of their file names. The dictionary
// holder is the first object the main routine creates; opening it installs
// the translator of the chosen language. The language index of the log-on
// dialog is kept in QVUser.ini, section "Language", value "Language".
// User-interface thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QTranslator;

class TQVDictionary final
{
public:
    // Opening looks for the files in this folder.
    explicit TQVDictionary(const QString& folder);
    ~TQVDictionary();

    TQVDictionary(const TQVDictionary&) = delete;
    TQVDictionary& operator=(const TQVDictionary&) = delete;

    // Finds the languages and installs the selected one (the first when the
    // selection is out of range); raises std::runtime_error when the folder
    // holds no dictionary file or the language's file cannot be loaded.
    void Open();
    bool IsOpen() const { return FOpen; }

    int LanguageCount() const { return static_cast<int>(FLanguages.size()); }
    // The language code ("de"), its English and its native name.
    QString LanguageCode(int index) const;
    QString LanguageName(int index) const;
    QString NativeLanguageName(int index) const;

    // -1 before opening.
    int CurrentLanguage() const { return FOpen ? FSelected : -1; }
    // Before opening: the language Open installs. When open: installs it
    // now (raises as Open) and returns whether it changed.
    bool SelectLanguage(int index);

private:
    void Install(int index);

    QString FFolder;
    QStringList FLanguages; // codes, in dictionary order
    int FSelected = 0;
    bool FOpen = false;
    std::unique_ptr<QTranslator> FTranslator;
};

// One entry of the language selector: its text and the language's index.
struct TLanguageItem
{
    QString Text;
    int Language = -1;
};

// False when the dictionary is not open. Otherwise one item per language
// in dictionary order, "%s (%s)" of its name and native name when both are
// present and differ, else the one present; selected is the item of the
// current language or -1. Every language is offered (the show-all flag is
// kept for the callers: this platform rejects none).
bool BuildLanguageList(QVector<TLanguageItem>& items, int& selected, const TQVDictionary& dictionary,
                       bool showAll);

// The language index in QVUser.ini (fallback when missing), and writing it.
int ReadLanguageIndex(int fallback);
void WriteLanguageIndex(int index);
// Whether QVUser.ini holds a language choice at all.
bool HasStoredLanguage();

// The desktop's languages for the user interface, most preferred first, as
// BCP 47 tags ("de-DE", "de"): QLocale::system(), which reads LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG. Tests replace it; null restores it.
using TDesktopLanguages = QStringList (*)();
QStringList DesktopLanguages();
TDesktopLanguages SetDesktopLanguages(TDesktopLanguages languages);
// The index of the dictionary's language that the tags ask for first (by
// language, "de-AT" finds "de"), or -1.
int DesktopLanguageIndex(const TQVDictionary& dictionary, const QStringList& tags);

// The data module that carries the dictionary.
class TDictionaryHolder final : public QObject
{
    Q_OBJECT

public:
    // The dictionary's folder: the program's folder when empty.
    explicit TDictionaryHolder(const QString& folder = QString(), QObject* parent = nullptr);
    ~TDictionaryHolder() override;

    TQVDictionary& Dictionary() { return *FDictionary; }

    // Opens the dictionary in the language QVUser.ini names; without a
    // stored choice (the first run) in the desktop's language when the
    // dictionary has it, else the first. When that raises, language 0 is
    // tried; when that raises too, the error is shown and the program goes
    // on untranslated. Runs at construction.
    void DataModuleCreate();
    // Switches the language; a change announces KM_LANGUAGE_CHANGED, then
    // KM_USER_PREFERENCES_CHANGED. Raises as TQVDictionary::SelectLanguage.
    void ChangeLanguage(int index);
    void DictionaryLanguageChange();

private:
    std::unique_ptr<TQVDictionary> FDictionary;
};

// The dictionary holder of the running program (null outside the main
// routine).
TDictionaryHolder* DictionaryHolder();
