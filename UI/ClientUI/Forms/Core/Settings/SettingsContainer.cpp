/*
 * Stores program settings as named values under keys, with the registry as the place they end up.
 * TAbstractStorage tracks a current section and turns lists, window placements and column layouts
 * into plain strings and integers, which the virtual ReadKey and WriteKey methods of a concrete
 * storage carry out. TRegistryStorage joins its base path with the key and goes through ReadValue
 * and WriteValue, which share one process-wide record of known values so that unchanged writes are
 * skipped. TMirroredRegistryStorage combines two such storages, writing to both and preferring the
 * first when reading. Failed reads give the caller's fallback, and failed writes are not reported.
 */
#include "SettingsContainer.h"

#include "HeaderWrapper.h"
#include "ListViewTools.h"
#include "MRUList.h"
#include "Tools.h"

#include "qvplatform/win_registry.h"

#include <QByteArray>
#include <QHeaderView>
#include <QTreeView>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

// ---- TAbstractStorage ---------------------------------------------------------

void TAbstractStorage::SetSection(const QString& name)
{
    // Choosing a new base leaves all opened sections: after SetSection A and OpenSection B the key
    // is A\B, and SetSection C then gives plain C.
    FSectionStack.clear();
    FNestedPath.clear();
    FBaseSection = name;
}

void TAbstractStorage::OpenSection(const QString& name)
{
    // An empty name adds no level, so it must not be paired with a CloseSection, which would leave
    // the enclosing section instead.
    if (name.isEmpty())
        return;
    FSectionStack << name;
    FNestedPath += PathDelimiter() + name;
}

// Builds the path again from the remaining names instead of cutting it at the last delimiter,
// because one opened name may itself contain delimiters. With no section open it changes nothing,
// and the base section stays.
void TAbstractStorage::CloseSection()
{
    if (!FSectionStack.isEmpty())
        FSectionStack.removeLast();
    FNestedPath.clear();
    for (const QString& name : FSectionStack)
        FNestedPath += PathDelimiter() + name;
}

QString TAbstractStorage::CurrentKey() const
{
    // With an empty base section the result starts with a delimiter, which the registry storages
    // drop when they join paths.
    return FBaseSection + FNestedPath;
}

QString TAbstractStorage::ReadString(const QString& name, const QString& fallback)
{
    // The methods without Key in their name work on the current section and pass on to their Key
    // counterparts, so a concrete storage implements only the latter.
    return ReadKeyString(CurrentKey(), name, fallback);
}

void TAbstractStorage::WriteString(const QString& name, const QString& text)
{
    WriteKeyString(CurrentKey(), name, text);
}

int TAbstractStorage::ReadInteger(const QString& name, int fallback)
{
    return ReadKeyInteger(CurrentKey(), name, fallback);
}

void TAbstractStorage::WriteInteger(const QString& name, int value)
{
    WriteKeyInteger(CurrentKey(), name, value);
}

bool TAbstractStorage::ReadBool(const QString& name, bool fallback)
{
    return ReadKeyBool(CurrentKey(), name, fallback);
}

void TAbstractStorage::WriteBool(const QString& name, bool value)
{
    WriteKeyBool(CurrentKey(), name, value);
}

void TAbstractStorage::DeleteValue(const QString& name)
{
    DeleteKeyValue(CurrentKey(), name);
}

// Stores the number under the name with Count added and the items under the name with their index.
// Items of a longer list saved earlier are not removed: going from five to three leaves items 3
// and 4 stored, and the count keeps readers away from them.
void TAbstractStorage::WriteKeyStrings(const QString& key, const QString& name, const QStringList& list)
{
    WriteKeyInteger(key, name + QStringLiteral("Count"), static_cast<int>(list.size()));
    for (int i = 0; i < list.size(); ++i)
        WriteKeyString(key, name + QString::number(i), list[i]);
}

void TAbstractStorage::WriteStrings(const QStringList& list, const QString& name)
{
    WriteKeyStrings(CurrentKey(), name, list);
}

void TAbstractStorage::ReadKeyStrings(const QString& key, const QString& name, QStringList& list)
{
    // The list is emptied first, so a missing, zero or negative count gives an empty list and not
    // the caller's old one.
    list.clear();
    const int count = ReadKeyInteger(key, name + QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i)
    {
        // Two reads with different defaults tell a missing value from an
        // existing empty one.
        const QString item = name + QString::number(i);
        const QString first = ReadKeyString(key, item, QString());
        const QString second = ReadKeyString(key, item, QStringLiteral("!"));
        // A missing item reads as an empty text and then as an exclamation mark, so it is left out
        // and later items move up. With a count of 3 and item 1 missing, the result has two
        // entries.
        if (first == second)
            list << first;
    }
}

void TAbstractStorage::ReadStrings(QStringList& list, const QString& name)
{
    ReadKeyStrings(CurrentKey(), name, list);
}

void TAbstractStorage::WriteKeyMRUList(const QString& key, const QString& prefix, const TMRUList& mru)
{
    WriteKeyInteger(key, prefix + QStringLiteral("Count"), mru.Count());
    for (int i = 0; i < mru.Count(); ++i)
        WriteKeyString(key, prefix + QString::number(i), mru.Get(i));
}

void TAbstractStorage::WriteMRUList(const TMRUList& mru, const QString& prefix)
{
    WriteKeyMRUList(CurrentKey(), prefix, mru);
}

void TAbstractStorage::ReadKeyMRUList(const QString& key, const QString& prefix, TMRUList& mru)
{
    mru.Clear();
    const int count = ReadKeyInteger(key, prefix + QStringLiteral("Count"), 0);
    // Runs backwards so that item 0 is added last, the reverse of the order in which Get supplied
    // the items for writing.
    for (int i = count - 1; i >= 0; --i)
    {
        const QString text = ReadKeyString(key, prefix + QString::number(i), QString());
        // A missing item and one stored empty look the same here, and both are skipped.
        if (!text.isEmpty())
            mru.Add(text);
    }
}

void TAbstractStorage::ReadMRUList(TMRUList& mru, const QString& prefix)
{
    ReadKeyMRUList(CurrentKey(), prefix, mru);
}

void TAbstractStorage::WriteKeyPlacement(const QString& key, const QString& name, const QWidget* form)
{
    WriteKeyString(key, name, FormPlacementToStr(form));
}

void TAbstractStorage::WritePlacement(const QString& name, const QWidget* form)
{
    WriteKeyPlacement(CurrentKey(), name, form);
}

void TAbstractStorage::ReadKeyPlacement(const QString& key, const QString& name, QWidget* form)
{
    // With nothing stored, RestoreFormPlacement is still called and receives an empty text.
    RestoreFormPlacement(ReadKeyString(key, name, QString()), form);
}

void TAbstractStorage::ReadPlacement(const QString& name, QWidget* form)
{
    ReadKeyPlacement(CurrentKey(), name, form);
}

void TAbstractStorage::WriteHeaderWidths(const QString& name, const QHeaderView* header)
{
    WriteString(name, HeaderWidthsToStr(header));
}

void TAbstractStorage::ReadHeaderWidths(const QString& name, QHeaderView* header)
{
    RestoreHeaderWidths(ReadString(name, QString()), header);
}

void TAbstractStorage::WriteColumnWidths(const QString& name, const TListViewHeaderWrapper& wrapper)
{
    // Without a header nothing is written, so a layout stored earlier stays as it is.
    if (const QHeaderView* header = wrapper.Header())
        WriteString(name, ListViewHeaderWidthsToStr({}, *header));
}

void TAbstractStorage::ReadColumnWidths(const QString& name, TListViewHeaderWrapper& wrapper)
{
    QHeaderView* header = wrapper.Header();
    if (header == nullptr)
        return;
    RestoreListViewHeaderWidths(ReadString(name, QString()), {}, *header);
    // Clamping comes after restoring because it has to act on the widths just set; it also runs
    // when no widths were stored.
    ClampListViewColumnWidths(*header);
}

void TAbstractStorage::WriteColumnsOrder(const QString& name, const TListViewHeaderWrapper& wrapper)
{
    if (const QHeaderView* header = wrapper.Header())
        WriteString(name, ListViewColumnOrderToStr({}, *header));
}

void TAbstractStorage::ReadColumnsOrder(const QString& name, TListViewHeaderWrapper& wrapper)
{
    // Only an index out of range is absorbed here; any other exception reaches the caller.
    try
    {
        RestoreListViewColumnOrder(ReadString(name, QString()), {}, wrapper);
    }
    catch (const std::out_of_range&)
    {
        // Damaged or from a list with more columns: nothing is moved.
    }
}

// ---- registry access ------------------------------------------------------------

namespace
{
// One opened key, closed when the accessor goes.
class TRegistryKey final
{
public:
    // An object opens one key in its life: the open methods store into FKey without closing an
    // earlier handle. Query, ValueExists and Set need an open that succeeded.
    TRegistryKey() = default;
    ~TRegistryKey()
    {
        if (FKey != nullptr)
            RegCloseKey(FKey);
    }
    // A copy would close the same handle a second time.
    TRegistryKey(const TRegistryKey&) = delete;
    TRegistryKey& operator=(const TRegistryKey&) = delete;

    // Fails if the key does not exist, so reading never creates one.
    bool OpenReadOnly(HKEY root, const QByteArray& path)
    {
        return RegOpenKeyExA(root, path.constData(), 0, KEY_READ, &FKey) == ERROR_SUCCESS;
    }
    // Creates the key, with any missing parents, or opens it if it is there already.
    bool OpenForWriting(HKEY root, const QByteArray& path)
    {
        return RegCreateKeyExA(root, path.constData(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                               nullptr, &FKey, nullptr) == ERROR_SUCCESS;
    }
    // Asks for the size first, then for the data. If the value grows between the two calls the
    // second one fails, and the value counts as unreadable.
    bool Query(const QString& name, DWORD* type, QByteArray* data) const
    {
        const QByteArray n = name.toUtf8();
        DWORD size = 0;
        if (RegQueryValueExA(FKey, n.constData(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data->resize(static_cast<qsizetype>(size));
        // An existing value without data is a success with an empty array, and its type is already
        // set by the first call.
        if (size == 0)
            return true;
        if (RegQueryValueExA(FKey, n.constData(), nullptr, type, reinterpret_cast<LPBYTE>(data->data()), &size) !=
            ERROR_SUCCESS)
            return false;
        // The second call reports the bytes it delivered, which can be fewer than were announced.
        data->resize(static_cast<qsizetype>(size));
        return true;
    }
    bool ValueExists(const QString& name) const
    {
        DWORD size = 0;
        return RegQueryValueExA(FKey, name.toUtf8().constData(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    }
    // Stores the bytes exactly as given, so the caller has to include the terminating zero of a
    // string.
    bool Set(const QString& name, DWORD type, const QByteArray& data) const
    {
        return RegSetValueExA(FKey, name.toUtf8().constData(), 0, type,
                              reinterpret_cast<const BYTE*>(data.constData()),
                              static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }

private:
    HKEY FKey = nullptr;
};

// Joins with single delimiters and without one in front or at the end.
QByteArray JoinKey(const QString& base, const QString& key)
{
    QStringList parts = (base + u'\\' + key).split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\').toUtf8();
}

// The values each key of a hive is known to hold: what the program last
// read there or wrote. A write of a value as it is known is skipped, so a
// save that changes nothing costs no registry write (each would open the
// key, lock it, read its file and move its time). Shared by every storage
// of the process, so what one writes or deletes the others know. A value
// another process changes meanwhile is left as it is unless ours changes
// too.
class TKnownRegistryValues final
{
public:
    static TKnownRegistryValues& Instance()
    {
        // Never destroyed: storages may still write while statics go.
        static auto* known = new TKnownRegistryValues;
        return *known;
    }

    // Both the type and the bytes must match, so a number is never taken for a string with the
    // same bytes. Names ignore ASCII case, but the data does not.
    bool Holds(HKEY root, const QByteArray& path, const QString& name, DWORD type, const QByteArray& data)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto key = FValues.find(KeyOf(root, path));
        if (key == FValues.end())
            return false;
        const auto value = key->second.find(Folded(name.toUtf8()));
        return value != key->second.end() && value->second.first == type && value->second.second == data;
    }
    void Remember(HKEY root, const QByteArray& path, const QString& name, DWORD type, const QByteArray& data)
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Strings are kept with the terminating zero they were read or written with. One found in
        // the registry without it differs from what WriteKeyString prepares, and is therefore
        // written again.
        FValues[KeyOf(root, path)][Folded(name.toUtf8())] = {type, data};
    }
    void Forget(HKEY root, const QByteArray& path, const QString& name)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto key = FValues.find(KeyOf(root, path));
        if (key != FValues.end())
            key->second.erase(Folded(name.toUtf8()));
    }
    // The key and its sub-keys.
    void ForgetKey(HKEY root, const QByteArray& path)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const std::string prefix = KeyOf(root, path);
        // The map is sorted, so all entries starting with the prefix are adjacent, but not all of
        // them belong to the key. For a\b the entry a\b\c is erased, while a\bc and a\b c stay
        // because no delimiter follows the prefix. The loop steps over such neighbours, since a\b
        // c sorts before a\b\c.
        for (auto it = FValues.lower_bound(prefix); it != FValues.end() && it->first.starts_with(prefix);)
        {
            if (it->first.size() == prefix.size() || it->first[prefix.size()] == '\\')
                it = FValues.erase(it);
            else
                ++it;
        }
    }

private:
    // The registry compares key and value names without ASCII case.
    static std::string Folded(const QByteArray& text)
    {
        // Works on UTF-8 bytes; those of non-ASCII letters lie outside A to Z and stay unchanged.
        std::string folded = text.toStdString();
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    static std::string KeyOf(HKEY root, const QByteArray& path)
    {
        // The root is part of the key, so equal paths in two hives have separate entries.
        return std::to_string(reinterpret_cast<uintptr_t>(root)) + ':' + Folded(path);
    }

    // Guards FValues. Each public method takes it once and the private helpers do not, so public
    // methods must not call one another. It is not held during registry calls.
    std::mutex FLock;
    // The outer key is the root with the folded path, the inner one the folded value name.
    std::map<std::string, std::map<std::string, std::pair<DWORD, QByteArray>>> FValues;
};

// Writes the value unless the key is known to hold it already.
void WriteValue(HKEY root, const QByteArray& path, const QString& name, DWORD type, const QByteArray& data)
{
    TKnownRegistryValues& known = TKnownRegistryValues::Instance();
    if (known.Holds(root, path, name, type, data))
        return;
    TRegistryKey key;
    // The value is remembered only once it is really stored. After a failure it is forgotten, so
    // the next save tries again instead of being skipped.
    if (key.OpenForWriting(root, path) && key.Set(name, type, data))
        known.Remember(root, path, name, type, data);
    else
        known.Forget(root, path, name);
}

// Reads the value, which the key is then known to hold.
bool ReadValue(HKEY root, const QByteArray& path, const QString& name, DWORD* type, QByteArray* data)
{
    TRegistryKey key;
    if (!key.OpenReadOnly(root, path) || !key.Query(name, type, data))
        return false;
    // Remembered whatever its type, even if the caller then rejects it; a later write of another
    // type does not match and goes through.
    TKnownRegistryValues::Instance().Remember(root, path, name, *type, *data);
    return true;
}

// Leaves the target untouched unless the value is a REG_DWORD of exactly four bytes, so text such
// as 1 does not count as a number.
bool ReadDword(HKEY root, const QByteArray& path, const QString& name, int* value)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (!ReadValue(root, path, name, &type, &data) || type != REG_DWORD || data.size() != 4)
        return false;
    int32_t v;
    // Copying the bytes avoids reading an integer through a pointer that may not be aligned for
    // it.
    std::memcpy(&v, data.constData(), 4);
    *value = v;
    return true;
}

void WriteDword(HKEY root, const QByteArray& path, const QString& name, int value)
{
    // Negative numbers keep their bit pattern: -1 is stored as four FF bytes and read back through
    // the same signed type as -1.
    const auto v = static_cast<int32_t>(value);
    WriteValue(root, path, name, REG_DWORD, QByteArray(reinterpret_cast<const char*>(&v), 4));
}

// Opens the existing key only: deleting a value never makes its key.
LSTATUS DeleteRegistryValue(HKEY root, const QByteArray& path, const QString& name)
{
    // Without this, writing the same value again after the deletion would be skipped as already
    // known, and the value would stay missing.
    TKnownRegistryValues::Instance().Forget(root, path, name);
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExA(root, path.constData(), 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegDeleteValueA(key, name.toUtf8().constData());
    RegCloseKey(key);
    return rc;
}

// The key with all its sub-keys. An empty path would name the whole hive:
// refused, as no storage owns the root.
LSTATUS DeleteRegistryKey(HKEY root, const QByteArray& path)
{
    if (path.isEmpty())
        return ERROR_INVALID_PARAMETER;
    // Covers sub-keys because the deletion does too. If the deletion fails, the lost entries cost
    // no more than one extra write each.
    TKnownRegistryValues::Instance().ForgetKey(root, path);
    return RegDeleteTreeA(root, path.constData());
}
} // namespace

// ---- TRegistryStorage -------------------------------------------------------------

TRegistryStorage::TRegistryStorage(HKEY root, const QString& basePath) : FRoot(root), FBasePath(basePath) {}

QString TRegistryStorage::FullKey(const QString& key) const
{
    // The path has single delimiters and does not include the root.
    return QString::fromUtf8(JoinKey(FBasePath, key));
}

QString TRegistryStorage::PathDelimiter() const
{
    return QStringLiteral("\\");
}

bool TRegistryStorage::KeyExists(const QString& key)
{
    TRegistryKey opened;
    return opened.OpenReadOnly(FRoot, JoinKey(FBasePath, key));
}

void TRegistryStorage::DeleteKey(const QString& key)
{
    DeleteRegistryKey(FRoot, JoinKey(FBasePath, key));
}

bool TRegistryStorage::ValueExists(const QString& key, const QString& name)
{
    // Read-only: asking must not create the key (nor fail on a read-only hive).
    TRegistryKey opened;
    return opened.OpenReadOnly(FRoot, JoinKey(FBasePath, key)) && opened.ValueExists(name);
}

void TRegistryStorage::DeleteKeyValue(const QString& key, const QString& name)
{
    DeleteRegistryValue(FRoot, JoinKey(FBasePath, key), name);
}

// There is nothing to flush, as each write that is not skipped goes to the registry at once.
void TRegistryStorage::Flush() {}

QString TRegistryStorage::ReadKeyString(const QString& key, const QString& name, const QString& fallback)
{
    DWORD type = REG_NONE;
    QByteArray data;
    // A REG_EXPAND_SZ text is returned as stored, with its environment variables not expanded.
    if (!ReadValue(FRoot, JoinKey(FBasePath, key), name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    // Strings may be stored with one terminating zero, several or none. A value consisting only of
    // zeros becomes an empty string, not the fallback.
    while (data.endsWith('\0'))
        data.chop(1);
    return QString::fromUtf8(data);
}

void TRegistryStorage::WriteKeyString(const QString& key, const QString& name, const QString& text)
{
    QByteArray data = text.toUtf8();
    // The registry expects the size of a string to include its terminating zero.
    data.append('\0');
    WriteValue(FRoot, JoinKey(FBasePath, key), name, REG_SZ, data);
}

int TRegistryStorage::ReadKeyInteger(const QString& key, const QString& name, int fallback)
{
    int value = fallback;
    return ReadDword(FRoot, JoinKey(FBasePath, key), name, &value) ? value : fallback;
}

void TRegistryStorage::WriteKeyInteger(const QString& key, const QString& name, int value)
{
    WriteDword(FRoot, JoinKey(FBasePath, key), name, value);
}

bool TRegistryStorage::ReadKeyBool(const QString& key, const QString& name, bool fallback)
{
    int value = 0;
    // Any number but 0 is true, while a flag stored as text gives the fallback.
    return ReadDword(FRoot, JoinKey(FBasePath, key), name, &value) ? value != 0 : fallback;
}

void TRegistryStorage::WriteKeyBool(const QString& key, const QString& name, bool value)
{
    WriteDword(FRoot, JoinKey(FBasePath, key), name, value ? 1 : 0);
}

// ---- TMirroredRegistryStorage -------------------------------------------------------

TMirroredRegistryStorage::TMirroredRegistryStorage(std::unique_ptr<TRegistryStorage> primary,
                                                   std::unique_ptr<TRegistryStorage> secondary)
    : FPrimary(std::move(primary)), FSecondary(std::move(secondary))
{
}

QString TMirroredRegistryStorage::PathDelimiter() const
{
    // Must be the delimiter both inner storages use, as the same key is handed to each.
    return QStringLiteral("\\");
}

bool TMirroredRegistryStorage::KeyExists(const QString& key)
{
    // The second storage is asked only if the first lacks the key.
    return FPrimary->KeyExists(key) || FSecondary->KeyExists(key);
}

// Both have to delete: a key left in the second storage would supply its old values to later
// reads.
void TMirroredRegistryStorage::DeleteKey(const QString& key)
{
    FPrimary->DeleteKey(key);
    FSecondary->DeleteKey(key);
}

bool TMirroredRegistryStorage::ValueExists(const QString& key, const QString& name)
{
    return FPrimary->ValueExists(key, name) || FSecondary->ValueExists(key, name);
}

void TMirroredRegistryStorage::DeleteKeyValue(const QString& key, const QString& name)
{
    FPrimary->DeleteKeyValue(key, name);
    FSecondary->DeleteKeyValue(key, name);
}

void TMirroredRegistryStorage::Flush()
{
    FPrimary->Flush();
    FSecondary->Flush();
}

QString TMirroredRegistryStorage::ReadKeyString(const QString& key, const QString& name, const QString& fallback)
{
    // The argument is evaluated first, so the second storage is read each time and its result
    // becomes the fallback of the first. With 3 in the first and 5 in the second the answer is 3;
    // without the first it is 5, and without both it is the caller's fallback. The same holds for
    // integers and flags.
    return FPrimary->ReadKeyString(key, name, FSecondary->ReadKeyString(key, name, fallback));
}

void TMirroredRegistryStorage::WriteKeyString(const QString& key, const QString& name, const QString& text)
{
    // Each storage skips the write on its own if its path is known to hold the text, so one of
    // them can be updated while the other needs nothing. Reading does not copy a value from one to
    // the other.
    FPrimary->WriteKeyString(key, name, text);
    FSecondary->WriteKeyString(key, name, text);
}

int TMirroredRegistryStorage::ReadKeyInteger(const QString& key, const QString& name, int fallback)
{
    return FPrimary->ReadKeyInteger(key, name, FSecondary->ReadKeyInteger(key, name, fallback));
}

void TMirroredRegistryStorage::WriteKeyInteger(const QString& key, const QString& name, int value)
{
    FPrimary->WriteKeyInteger(key, name, value);
    FSecondary->WriteKeyInteger(key, name, value);
}

bool TMirroredRegistryStorage::ReadKeyBool(const QString& key, const QString& name, bool fallback)
{
    // A false flag in the first storage wins over a true one in the second; only a missing or
    // unreadable flag falls through.
    return FPrimary->ReadKeyBool(key, name, FSecondary->ReadKeyBool(key, name, fallback));
}

void TMirroredRegistryStorage::WriteKeyBool(const QString& key, const QString& name, bool value)
{
    FPrimary->WriteKeyBool(key, name, value);
    FSecondary->WriteKeyBool(key, name, value);
}

// The caller owns the storage. The root handle is only used and never closed by it, so it must
// stay valid as long as the storage.
std::unique_ptr<TAbstractStorage> CreateRegistryStorage(HKEY root, const QString& basePath)
{
    return std::make_unique<TRegistryStorage>(root, basePath);
}

std::unique_ptr<TAbstractStorage> CreateMirroredRegistryStorage(HKEY primaryRoot, const QString& primaryBasePath,
                                                                HKEY secondaryRoot, const QString& secondaryBasePath)
{
    // The mirror takes ownership of both storages, and the order of the arguments decides which
    // one wins when reading.
    return std::make_unique<TMirroredRegistryStorage>(std::make_unique<TRegistryStorage>(primaryRoot, primaryBasePath),
                                                      std::make_unique<TRegistryStorage>(secondaryRoot, secondaryBasePath));
}
