/*
 * Keeps the voicemail storage name and two groups of confirmation flags, and moves them between
 * memory and a storage. Loading resets everything to defaults first and then hands each current
 * value to the read as its fallback. TVMPreferences selects its own section, and each group opens
 * a nested one below it. The default storage name depends on a login-name callback shared by all
 * instances, which has to be installed before the name is computed.
 */
#include "VMPreferences.h"

#include "AssertionFailed.h"
#include "FileTools.h"
#include "QVUserGlobals.h"
#include "SettingsContainer.h"
#include "ShellUtils.h"

#include <utility>

namespace
{
constexpr const char* VMPreferencesModule = "VMPreferences";

const QString& PreferencesSection()
{
    static const QString name = QStringLiteral("VMPreferences");
    return name;
}

// Null until a source is installed. An object built before that gets an empty storage name and
// keeps it until SetDefaults, Load, ResetStorageFileName or another change replaces it.
TVMPreferences::TLoginNameSource LoginNameSource = nullptr;

// Casting a pointer turns a wrong class into null, which the assertion reports. Classes derived
// from T pass too, so a caller that needs the exact class must compare typeid itself.
template <class T> const T& VMPreferencesSame(const TAbstractPreferences& other)
{
    const auto* source = dynamic_cast<const T*>(&other);
    QV_ASSERT(source != nullptr, VMPreferencesModule);
    return *source;
}
} // namespace

// ---- confirmations --------------------------------------------------------------------------

TVMConfirmations::TVMConfirmations(QString sectionName) : FSectionName(std::move(sectionName))
{
    // A virtual call would not reach a derived override during construction, so the class is
    // named, and TVMBoxConfirmations repeats the call in its own constructor.
    TVMConfirmations::SetDefaults();
}

void TVMConfirmations::Assign(const TAbstractPreferences& other)
{
    const auto& source = VMPreferencesSame<TVMConfirmations>(other);
    // Box and message flags share this base, so the cast alone would let one be assigned to the
    // other.
    QV_ASSERT(typeid(source) == typeid(*this), VMPreferencesModule);
    ConfirmCopy = source.ConfirmCopy;
    ConfirmMove = source.ConfirmMove;
    ConfirmDelete = source.ConfirmDelete;
    DeleteToTrash = source.DeleteToTrash;
}

bool TVMConfirmations::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TVMConfirmations*>(&other);
    // The null test must come first, because typeid on a dereferenced null pointer throws.
    return source != nullptr && typeid(*source) == typeid(*this) && source->ConfirmCopy == ConfirmCopy &&
           source->ConfirmMove == ConfirmMove && source->ConfirmDelete == ConfirmDelete &&
           source->DeleteToTrash == DeleteToTrash;
}

void TVMConfirmations::SetDefaults()
{
    ConfirmCopy = false;
    ConfirmMove = false;
    ConfirmDelete = true;
    DeleteToTrash = true;
}

void TVMConfirmations::Load(TAbstractStorage& storage)
{
    // Virtual, so the box flags reset ConfirmDeleteEmpty as well. Without the reset, a value
    // absent from the storage would keep its earlier setting instead of the default.
    SetDefaults();
    storage.OpenSection(FSectionName);
    LoadValues(storage);
    // Closing returns to the parent section, so that the next group opens beside this one and not
    // inside it.
    storage.CloseSection();
}

void TVMConfirmations::Save(TAbstractStorage& storage)
{
    storage.OpenSection(FSectionName);
    SaveValues(storage);
    storage.CloseSection();
}

void TVMConfirmations::LoadValues(TAbstractStorage& storage)
{
    ConfirmCopy = storage.ReadBool(QStringLiteral("ConfirmCopy"), ConfirmCopy);
    ConfirmMove = storage.ReadBool(QStringLiteral("ConfirmMove"), ConfirmMove);
    ConfirmDelete = storage.ReadBool(QStringLiteral("ConfirmDelete"), ConfirmDelete);
    DeleteToTrash = storage.ReadBool(QStringLiteral("DeleteToTrash"), DeleteToTrash);
}

void TVMConfirmations::SaveValues(TAbstractStorage& storage)
{
    storage.WriteBool(QStringLiteral("ConfirmCopy"), ConfirmCopy);
    storage.WriteBool(QStringLiteral("ConfirmMove"), ConfirmMove);
    storage.WriteBool(QStringLiteral("ConfirmDelete"), ConfirmDelete);
    storage.WriteBool(QStringLiteral("DeleteToTrash"), DeleteToTrash);
}

TVMBoxConfirmations::TVMBoxConfirmations() : TVMConfirmations(QStringLiteral("BoxConfirmations"))
{
    SetDefaults();
}

void TVMBoxConfirmations::Assign(const TAbstractPreferences& other)
{
    // Runs first because it raises on a class mismatch before anything is changed.
    TVMConfirmations::Assign(other);
    ConfirmDeleteEmpty = VMPreferencesSame<TVMBoxConfirmations>(other).ConfirmDeleteEmpty;
}

bool TVMBoxConfirmations::IsEqual(const TAbstractPreferences& other) const
{
    // The static_cast relies on the base comparison having returned true, which it does only for
    // the same exact class.
    return TVMConfirmations::IsEqual(other) &&
           static_cast<const TVMBoxConfirmations&>(other).ConfirmDeleteEmpty == ConfirmDeleteEmpty;
}

void TVMBoxConfirmations::SetDefaults()
{
    TVMConfirmations::SetDefaults();
    ConfirmDeleteEmpty = false;
}

void TVMBoxConfirmations::LoadValues(TAbstractStorage& storage)
{
    TVMConfirmations::LoadValues(storage);
    ConfirmDeleteEmpty = storage.ReadBool(QStringLiteral("ConfirmDeleteEmpty"), ConfirmDeleteEmpty);
}

void TVMBoxConfirmations::SaveValues(TAbstractStorage& storage)
{
    TVMConfirmations::SaveValues(storage);
    storage.WriteBool(QStringLiteral("ConfirmDeleteEmpty"), ConfirmDeleteEmpty);
}

TVMMsgConfirmations::TVMMsgConfirmations() : TVMConfirmations(QStringLiteral("MsgConfirmations")) {}

// ---- the preferences ------------------------------------------------------------------------

TVMPreferences::TVMPreferences()
{
    SetDefaults();
}

void TVMPreferences::Assign(const TAbstractPreferences& other)
{
    const auto& source = VMPreferencesSame<TVMPreferences>(other);
    // Both fields are copied directly; going through SetStorageFileName would record this
    // computer's folder instead of the source's.
    FStorageFileName = source.FStorageFileName;
    FFileNameSelectedBy = source.FFileNameSelectedBy;
    FBoxConfirmations.Assign(source.FBoxConfirmations);
    FMsgConfirmations.Assign(source.FMsgConfirmations);
}

bool TVMPreferences::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TVMPreferences*>(&other);
    return source != nullptr && source->FStorageFileName == FStorageFileName &&
           source->FFileNameSelectedBy == FFileNameSelectedBy &&
           source->FBoxConfirmations.IsEqual(FBoxConfirmations) &&
           source->FMsgConfirmations.IsEqual(FMsgConfirmations);
}

void TVMPreferences::SetDefaults()
{
    FStorageFileName = DefaultStorageFileName();
    FFileNameSelectedBy.clear();
    FBoxConfirmations.SetDefaults();
    FMsgConfirmations.SetDefaults();
}

void TVMPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    // Must precede the nested loads, which open their sections relative to the current one.
    storage.SetSection(PreferencesSection());
    FStorageFileName = storage.ReadString(QStringLiteral("StorageFileName"), FStorageFileName);
    FFileNameSelectedBy = storage.ReadString(QStringLiteral("FileNameSelectedBy"), FFileNameSelectedBy);
    FBoxConfirmations.Load(storage);
    FMsgConfirmations.Load(storage);
}

void TVMPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(PreferencesSection());
    storage.WriteString(QStringLiteral("StorageFileName"), FStorageFileName);
    storage.WriteString(QStringLiteral("FileNameSelectedBy"), FFileNameSelectedBy);
    FBoxConfirmations.Save(storage);
    FMsgConfirmations.Save(storage);
}

QString TVMPreferences::DefaultStorageFileName()
{
    const QString login = LoginNameSource != nullptr ? LoginNameSource() : QString();
    if (login.isEmpty())
        return QString();
    // The parts are joined without a separator, so the folder has to end with one: "/cfg/" and a
    // login "anna" that is already a safe name give "/cfg/anna.vm".
    return GetLocalSettingsFolder() + MakeSafeFileName(login) + QStringLiteral(".vm");
}

TVMPreferences::TLoginNameSource TVMPreferences::SetLoginNameSource(TLoginNameSource source)
{
    // Returns the previous source, so a caller can put it back later.
    return std::exchange(LoginNameSource, source);
}

void TVMPreferences::SetStorageFileName(const QString& name)
{
    // Compared before the name is stored. Setting the same name again keeps the recorded folder,
    // so a name chosen on another computer does not become selected here.
    if (name != FStorageFileName)
        FFileNameSelectedBy = GetLocalAppDataFolder();
    FStorageFileName = name;
}

bool TVMPreferences::IsSelectedHere() const
{
    // SetDefaults clears the recorded folder, but ResetStorageFileName leaves it, so this can
    // still be true after a return to the default name.
    return FFileNameSelectedBy == GetLocalAppDataFolder();
}
