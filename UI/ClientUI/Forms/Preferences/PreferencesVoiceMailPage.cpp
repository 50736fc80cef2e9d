#include "PreferencesVoiceMailPage.h"

#include "AppNotifications.h"
#include "BrowseForFolder.h"
#include "FileTools.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "Tools.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesVoiceMailPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

QString VoiceMailPageText(const char* text, const QString& name)
{
    return TPreferencesVoiceMailPageTexts::tr(text).replace(QLatin1String("%s"), name);
}

// Paths compared as the file system names them (no "." or "..", no
// trailing separator).
QString VoiceMailPageCleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool VoiceMailPageSamePath(const QString& a, const QString& b)
{
    return VoiceMailPageCleanPath(a) == VoiceMailPageCleanPath(b);
}

// The path lies below the folder (not the folder itself).
bool VoiceMailPageIsInside(const QString& path, const QString& folder)
{
    const QString parent = VoiceMailPageCleanPath(folder);
    return VoiceMailPageCleanPath(path).startsWith(parent.endsWith(u'/') ? parent : parent + u'/');
}
} // namespace

TPreferencesVoiceMailPage::TPreferencesVoiceMailPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QGridLayout(page);
    auto* label = new QLabel(TPreferencesVoiceMailPageTexts::tr("&Local voice mail storage name"), page);
    eStorageName = new QLineEdit(page);
    eStorageName->setObjectName(QStringLiteral("eVMStorageName"));
    label->setBuddy(eStorageName);
    bSelect = new QPushButton(TPreferencesVoiceMailPageTexts::tr("Select..."), page);
    bSelect->setObjectName(QStringLiteral("bVMStorageSelect"));
    bSelect->setAutoDefault(false);
    bSaveAs = new QPushButton(TPreferencesVoiceMailPageTexts::tr("Save as..."), page);
    bSaveAs->setObjectName(QStringLiteral("bVMStorageSaveAs"));
    bSaveAs->setAutoDefault(false);
    cbDeleteBoxToTrash = new QCheckBox(TPreferencesVoiceMailPageTexts::tr("Delete &box to \"Deleted\" box"), page);
    cbDeleteBoxToTrash->setObjectName(QStringLiteral("cbDeleteBoxToTrash"));
    cbDeleteMessageToTrash =
        new QCheckBox(TPreferencesVoiceMailPageTexts::tr("Delete me&ssage to \"Deleted\" box"), page);
    cbDeleteMessageToTrash->setObjectName(QStringLiteral("cbDeleteMessageToTrash"));
    layout->addWidget(label, 0, 0, 1, 3);
    layout->addWidget(eStorageName, 1, 0);
    layout->addWidget(bSelect, 1, 1);
    layout->addWidget(bSaveAs, 1, 2);
    layout->addWidget(cbDeleteBoxToTrash, 2, 0, 1, 3);
    layout->addWidget(cbDeleteMessageToTrash, 3, 0, 1, 3);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(0, 1);

    QObject::connect(eStorageName, &QLineEdit::textChanged, page, [this]() { Changed(); });
    for (QCheckBox* box : {cbDeleteBoxToTrash, cbDeleteMessageToTrash})
        QObject::connect(box, &QCheckBox::toggled, page, [this]() { Changed(); });
    QObject::connect(bSelect, &QPushButton::clicked, page, [this]() { bSelectClick(); });
    QObject::connect(bSaveAs, &QPushButton::clicked, page, [this]() { bSaveAsClick(); });
}

void TPreferencesVoiceMailPage::Fill()
{
    const TVMPreferences& vm = State.Preferences.VoiceMail();
    eStorageName->setText(vm.StorageFileName());
    cbDeleteBoxToTrash->setChecked(vm.BoxConfirmations().DeleteToTrash);
    cbDeleteMessageToTrash->setChecked(vm.MsgConfirmations().DeleteToTrash);
}

bool TPreferencesVoiceMailPage::IsModified() const
{
    const TVMPreferences& vm = State.Preferences.VoiceMail();
    return eStorageName->text() != vm.StorageFileName() ||
           cbDeleteBoxToTrash->isChecked() != vm.BoxConfirmations().DeleteToTrash ||
           cbDeleteMessageToTrash->isChecked() != vm.MsgConfirmations().DeleteToTrash;
}

void TPreferencesVoiceMailPage::Write()
{
    TVMPreferences& vm = State.Preferences.VoiceMail();
    vm.SetStorageFileName(eStorageName->text());
    vm.BoxConfirmations().DeleteToTrash = cbDeleteBoxToTrash->isChecked();
    vm.MsgConfirmations().DeleteToTrash = cbDeleteMessageToTrash->isChecked();
}

bool TPreferencesVoiceMailPage::PrepareApply()
{
    // A name left as stored switches nothing (and is not checked again).
    if (eStorageName->text() == State.Preferences.VoiceMail().StorageFileName())
        return true;
    return ApplyStorageName(snmUse);
}

bool TPreferencesVoiceMailPage::ApplyStorageName(TStorageNameMode mode)
{
    QString name = eStorageName->text();
    // A storage file without an extension gets the storage's own.
    if (QFileInfo(name).suffix().isEmpty() && !DirectoryExistsW(name))
        name += QStringLiteral(".vm");
    if (!IsSafeFileName(name))
    {
        ShowError(TPreferencesVoiceMailPageTexts::tr(
            "File name you entered is not valid. Please correct it and try again."));
        eStorageName->setFocus();
        return false;
    }
    const QString current = State.Preferences.VoiceMail().StorageFileName();
    if (name == current || VoiceMailPageSamePath(name, current))
    {
        eStorageName->setText(name);
        return true;
    }
    // A storage inside the current one would be copied into itself.
    if (DirectoryExistsW(current) && VoiceMailPageIsInside(name, current))
    {
        ShowError(VoiceMailPageText("Cannot use \"%s\" as voice mail storage. It is a subfolder of the current "
                                    "voice mail storage.",
                                    name));
        return false;
    }
    const bool exists = QFileInfo::exists(name);
    if (DirectoryExistsW(name) && !IsDirectoryEmpty(name))
    {
        QStringList users, names;
        ReadOtherUsersSetting(users, names, State.Environment.LoginName(), QStringLiteral("VMPreferences"),
                              QStringLiteral("StorageFileName"));
        bool shared = false;
        for (const QString& other : names)
            shared = shared || (!other.isEmpty() && VoiceMailPageSamePath(other, name));
        const QString question =
            shared ? VoiceMailPageText("The \"%s\" is already used as voice mail storage by other users. Do you "
                                       "want to share it?",
                                       name)
                   : VoiceMailPageText("The storage \"%s\" already exists. Do you want to use it?", name);
        if (AskConfirmation(question) != mrYes)
            return false;
    }
    const bool switched = mode == snmSaveAs ? State.Environment.SaveVoiceMailStorageAs(name)
                                            : State.Environment.UseVoiceMailStorage(name);
    if (switched)
    {
        eStorageName->setText(name);
        return true;
    }
    if (exists && mode == snmUse)
        ShowError(VoiceMailPageText("Cannot use \"%s\" as voice mail storage. It might be opened by another "
                                    "application. Close all other applications and try to select voice mail "
                                    "storage again.",
                                    name));
    else
        ShowError(TPreferencesVoiceMailPageTexts::tr("Unknown error encountered during voice mail storage save"));
    return false;
}

void TPreferencesVoiceMailPage::bSelectClick()
{
    const QString start = eStorageName->text();
    QString chosen;
    if (BrowseForFolder(Page->window(), TPreferencesVoiceMailPageTexts::tr("Voice Mail Storage Folder"),
                        DirectoryExistsW(start) ? start : QFileInfo(start).absolutePath(), chosen))
        eStorageName->setText(QDir::toNativeSeparators(chosen));
}

void TPreferencesVoiceMailPage::bSaveAsClick()
{
    ApplyStorageName(snmSaveAs);
    Changed();
}
