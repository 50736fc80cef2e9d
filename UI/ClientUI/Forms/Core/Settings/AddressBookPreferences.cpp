/*
 * Holds the address book's settings in sections that share one storage section, each under value
 * names of its own. Every Load and Save selects that storage section before touching a value.
 * Lists are stored as a count with numbered items, the sort order as one text with its own
 * quoting. The container owns the sections through its base class and keeps plain pointers for
 * typed access; it copies and compares them index by index, so the order of creation matters.
 */
#include "AddressBookPreferences.h"

#include "AddressBook.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"
#include "SettingsContainer.h"
#include "ShellUtils.h"

namespace
{
constexpr const char* AddressBookPreferencesModule = "AddressBookPreferences";

const QString& SectionName()
{
    static const QString name = QStringLiteral("Address book");
    return name;
}

// Gives the other section as a T for Assign, where a different class is an assertion failure. The
// IsEqual methods do their own cast instead, because there a different class just means false.
template <class T> const T& Same(const TAbstractPreferences& other)
{
    const auto* source = dynamic_cast<const T*>(&other);
    QV_ASSERT(source != nullptr, AddressBookPreferencesModule);
    return *source;
}

// An array as count "n" + name and items name + index; false for a missing
// or negative count.
bool ReadArray(TAbstractStorage& storage, const QString& name, QStringList& items)
{
    // The default of -1 makes a missing count look like a negative one, so one test covers both. A
    // count of 0 is a valid empty list and returns true.
    const int count = storage.ReadInteger(QLatin1Char('n') + name, -1);
    if (count < 0)
        return false;
    // Cleared after the count is accepted, so a false result leaves the caller's list unchanged.
    items.clear();
    items.reserve(count);
    for (int index = 0; index < count; ++index)
        items.push_back(storage.ReadString(name + QString::number(index), QString()));
    return true;
}

// The layout ReadArray expects: two items under the name Props become nProps = 2, Props0 and
// Props1.
void WriteArray(TAbstractStorage& storage, const QString& name, const QStringList& items)
{
    storage.WriteInteger(QLatin1Char('n') + name, static_cast<int>(items.size()));
    for (int index = 0; index < items.size(); ++index)
        storage.WriteString(name + QString::number(index), items.at(index));
}

constexpr QChar OrderDelimiter = QLatin1Char('\\');
constexpr QChar OrderQuote = QLatin1Char('%');

// Codes 1 to 32. A NUL is not a blank here; TextToItems deals with it separately.
bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= ' ';
}
} // namespace

// ---- shown properties -----------------------------------------------------------------------

TShownProps::TShownProps()
{
    SetDefaults();
}

void TShownProps::Assign(const TAbstractPreferences& other)
{
    const auto& source = Same<TShownProps>(other);
    Order = source.Order;
    Props = source.Props;
}

bool TShownProps::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TShownProps*>(&other);
    return source != nullptr && source->Order == Order && source->Props == Props;
}

void TShownProps::SetDefaults()
{
    // Load calls this on a list that may already be filled from the storage, and the loop below
    // appends.
    Order.clear();
    for (int index = 0; index < StdPropCount(); ++index)
        Order.push_back(StdPropName(index));
    Props = QStringList{QStringLiteral("Business Phone"), QStringLiteral("Mobile Phone"),
                        QStringLiteral("Fax Number"), QStringLiteral("Email 1")};
}

void TShownProps::Load(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    const bool orderRead = ReadArray(storage, QStringLiteral("Order"), Order);
    const bool propsRead = ReadArray(storage, QStringLiteral("Props"), Props);
    // Both lists are read before either result is tested. One failure drops the other list's
    // stored items too, so stored and default lists are not mixed.
    if (!orderRead || !propsRead)
        SetDefaults();
}

void TShownProps::Save(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    WriteArray(storage, QStringLiteral("Order"), Order);
    WriteArray(storage, QStringLiteral("Props"), Props);
}

bool TShownProps::IsDefault() const
{
    // Compared with a fresh object, so a change to SetDefaults needs no change here.
    const TShownProps defaults;
    return IsEqual(defaults);
}

// ---- confirmations --------------------------------------------------------------------------

TConfirmations::TConfirmations()
{
    SetDefaults();
}

void TConfirmations::Assign(const TAbstractPreferences& other)
{
    const auto& source = Same<TConfirmations>(other);
    OnDeleteBook = source.OnDeleteBook;
    OnDeleteEmptyBook = source.OnDeleteEmptyBook;
    OnMoveBook = source.OnMoveBook;
    OnDeleteEntry = source.OnDeleteEntry;
    OnMoveEntry = source.OnMoveEntry;
}

bool TConfirmations::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TConfirmations*>(&other);
    return source != nullptr && source->OnDeleteBook == OnDeleteBook &&
           source->OnDeleteEmptyBook == OnDeleteEmptyBook && source->OnMoveBook == OnMoveBook &&
           source->OnDeleteEntry == OnDeleteEntry && source->OnMoveEntry == OnMoveEntry;
}

void TConfirmations::SetDefaults()
{
    OnDeleteBook = true;
    OnDeleteEmptyBook = false;
    OnMoveBook = false;
    OnDeleteEntry = true;
    OnMoveEntry = false;
}

void TConfirmations::Load(TAbstractStorage& storage)
{
    // Each read below passes the member's current value as its fallback, so the defaults must be
    // in place first: with no OnDeleteBook stored, it stays true whatever the object held before.
    SetDefaults();
    storage.SetSection(SectionName());
    OnDeleteBook = storage.ReadBool(QStringLiteral("OnDeleteBook"), OnDeleteBook);
    OnDeleteEmptyBook = storage.ReadBool(QStringLiteral("OnDeleteEmptyBook"), OnDeleteEmptyBook);
    OnMoveBook = storage.ReadBool(QStringLiteral("OnMoveBook"), OnMoveBook);
    OnDeleteEntry = storage.ReadBool(QStringLiteral("OnDeleteEntry"), OnDeleteEntry);
    OnMoveEntry = storage.ReadBool(QStringLiteral("OnMoveEntry"), OnMoveEntry);
}

void TConfirmations::Save(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    storage.WriteBool(QStringLiteral("OnDeleteBook"), OnDeleteBook);
    storage.WriteBool(QStringLiteral("OnDeleteEmptyBook"), OnDeleteEmptyBook);
    storage.WriteBool(QStringLiteral("OnMoveBook"), OnMoveBook);
    storage.WriteBool(QStringLiteral("OnDeleteEntry"), OnDeleteEntry);
    storage.WriteBool(QStringLiteral("OnMoveEntry"), OnMoveEntry);
}

// ---- appearance -----------------------------------------------------------------------------

TAppearance::TAppearance()
{
    SetDefaults();
}

void TAppearance::Assign(const TAbstractPreferences& other)
{
    AlwaysOnTop = Same<TAppearance>(other).AlwaysOnTop;
}

bool TAppearance::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TAppearance*>(&other);
    return source != nullptr && source->AlwaysOnTop == AlwaysOnTop;
}

void TAppearance::SetDefaults()
{
    AlwaysOnTop = false;
}

void TAppearance::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(SectionName());
    AlwaysOnTop = storage.ReadBool(QStringLiteral("AlwaysOnTop"), AlwaysOnTop);
}

void TAppearance::Save(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    storage.WriteBool(QStringLiteral("AlwaysOnTop"), AlwaysOnTop);
}

// ---- the address book file ------------------------------------------------------------------

TAddressBookPersistencyPreferences::TAddressBookPersistencyPreferences()
{
    SetDefaults();
}

void TAddressBookPersistencyPreferences::Assign(const TAbstractPreferences& other)
{
    const auto& source = Same<TAddressBookPersistencyPreferences>(other);
    AddressBookFileName = source.AddressBookFileName;
    FileNameSelectedBy = source.FileNameSelectedBy;
}

bool TAddressBookPersistencyPreferences::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TAddressBookPersistencyPreferences*>(&other);
    return source != nullptr && source->AddressBookFileName == AddressBookFileName &&
           source->FileNameSelectedBy == FileNameSelectedBy;
}

void TAddressBookPersistencyPreferences::SetDefaults()
{
    AddressBookFileName = DefaultFileName();
    FileNameSelectedBy.clear();
}

void TAddressBookPersistencyPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(SectionName());
    // A name stored under another profile is taken as it is; IsSelectedHere tells the caller
    // whether it was set under this one.
    AddressBookFileName = storage.ReadString(QStringLiteral("AddressBookFileName"), AddressBookFileName);
    FileNameSelectedBy = storage.ReadString(QStringLiteral("FileNameSelectedBy"), FileNameSelectedBy);
}

void TAddressBookPersistencyPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    storage.WriteString(QStringLiteral("AddressBookFileName"), AddressBookFileName);
    storage.WriteString(QStringLiteral("FileNameSelectedBy"), FileNameSelectedBy);
}

// Built from the settings folder on each call, so the default follows the profile in use.
QString TAddressBookPersistencyPreferences::DefaultFileName()
{
    return GetRoamingSettingsFolder() + QStringLiteral("address_book.xml");
}

void TAddressBookPersistencyPreferences::SetFileName(const QString& name)
{
    // Compared before the new name overwrites the old one. Setting the same name again keeps the
    // recorded folder, even when that folder belongs to another profile.
    if (name != AddressBookFileName)
        FileNameSelectedBy = GetLocalAppDataFolder();
    AddressBookFileName = name;
}

bool TAddressBookPersistencyPreferences::IsSelectedHere() const
{
    // A defaulted name has an empty FileNameSelectedBy, so it does not count as selected here as
    // long as the folder has a name.
    return FileNameSelectedBy == GetLocalAppDataFolder();
}

// ---- sort order -----------------------------------------------------------------------------

TAddressBookViewOrderBy::TAddressBookViewOrderBy()
{
    SetDefaults();
}

void TAddressBookViewOrderBy::Assign(const TAbstractPreferences& other)
{
    FItems = Same<TAddressBookViewOrderBy>(other).FItems;
}

// Compares what the keys mean, not their texts: "FullName=1" and a bare "FullName" are equal,
// since both read as ascending.
bool TAddressBookViewOrderBy::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TAddressBookViewOrderBy*>(&other);
    // Without the count test, a longer list that begins with the same keys would pass as equal.
    if (source == nullptr || source->KeyCount() != KeyCount())
        return false;
    for (int index = 0; index < KeyCount(); ++index)
        if (source->KeyName(index) != KeyName(index) || source->IsAscending(index) != IsAscending(index))
            return false;
    return true;
}

void TAddressBookViewOrderBy::SetDefaults()
{
    FItems = QStringList{QStringLiteral("FullName=1")};
}

void TAddressBookViewOrderBy::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(SectionName());
    // The fallback is turned into the stored form first, so a stored text and the default go
    // through the same parsing.
    FItems = TextToItems(storage.ReadString(QStringLiteral("SortBy"), ItemsToText(FItems)));
}

void TAddressBookViewOrderBy::Save(TAbstractStorage& storage)
{
    storage.SetSection(SectionName());
    storage.WriteString(QStringLiteral("SortBy"), ItemsToText(FItems));
}

// The name ends at the first equals sign; an item without one is all name. An index out of range
// gives an empty name, because QStringList::value returns an empty text for it.
QString TAddressBookViewOrderBy::KeyName(int index) const
{
    const QString item = FItems.value(index);
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    return equals < 0 ? item : item.left(equals);
}

// A missing value, an empty one and an index out of range all count as ascending; "FullName=0" is
// descending.
bool TAddressBookViewOrderBy::IsAscending(int index) const
{
    const QString item = FItems.value(index);
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    const QString value = equals < 0 ? QString() : item.mid(equals + 1);
    return value != QLatin1String("0");
}

// An existing key is replaced in place and so keeps its priority, while a new one goes last. If a
// name occurs twice, the first one is changed.
void TAddressBookViewOrderBy::SetKey(const QString& name, bool ascending)
{
    const QString item = name + QLatin1Char('=') + QLatin1Char(ascending ? '1' : '0');
    for (int index = 0; index < KeyCount(); ++index)
        if (KeyName(index) == name)
        {
            FItems[index] = item;
            return;
        }
    FItems.push_back(item);
}

bool TAddressBookViewOrderBy::IsOnlyKey(const QString& name) const
{
    return KeyCount() == 1 && KeyName(0) == name;
}

QString TAddressBookViewOrderBy::ItemsToText(const QStringList& items)
{
    // A single empty item must not read back as no items.
    if (items.size() == 1 && items.first().isEmpty())
        return QString(2, OrderQuote);
    QStringList parts;
    for (const QString& item : items)
    {
        bool quote = false;
        // The same characters that end an unquoted item in TextToItems, NUL included, plus the
        // quote itself. An empty item gets no quotes and shows as nothing between two delimiters.
        for (QChar c : item)
            quote = quote || c.unicode() <= ' ' || c == OrderQuote || c == OrderDelimiter;
        if (!quote)
        {
            parts.push_back(item);
            continue;
        }
        // Inner quotes are doubled before the outer ones are added, or the outer ones would be
        // doubled too. The item 50%=1 becomes %50%%=1%.
        QString doubled = item;
        doubled.replace(OrderQuote, QString(2, OrderQuote));
        parts.push_back(OrderQuote + doubled + OrderQuote);
    }
    return parts.join(OrderDelimiter);
}

// Walks the text once, with position as the cursor shared with skipBlanks. Each round reads one
// item, skips blanks and takes at most one delimiter. A blank alone also separates items: "a b=1"
// gives "a" and "b=1", which is why ItemsToText quotes items that hold blanks.
QStringList TAddressBookViewOrderBy::TextToItems(const QString& text)
{
    QStringList items;
    qsizetype position = 0;
    const qsizetype size = text.size();
    const auto skipBlanks = [&]() {
        while (position < size && IsBlank(text.at(position)))
            ++position;
    };
    skipBlanks();
    while (position < size)
    {
        QString item;
        if (text.at(position) == OrderQuote)
        {
            // A quoted item ends at a single quote; a doubled one is one
            // quote of the item.
            ++position;
            // From %50%%=1% this builds 50%=1, and from %% an empty item. If the text ends before
            // the closing quote, what was read so far is the item: %ab gives ab.
            while (position < size)
            {
                if (text.at(position) == OrderQuote)
                {
                    // The bound is tested first, since a quote at the very end has no next
                    // character; it then closes the item.
                    if (position + 1 < size && text.at(position + 1) == OrderQuote)
                    {
                        item += OrderQuote;
                        position += 2;
                        continue;
                    }
                    // Steps past the closing quote, so the delimiter test after the item sees what
                    // follows it.
                    ++position;
                    break;
                }
                item += text.at(position++);
            }
        }
        else
        {
            // A quote matters only as the first character of an item; within an unquoted one it is
            // ordinary text, so a%b stays a%b.
            const qsizetype start = position;
            while (position < size && text.at(position).unicode() > ' ' && text.at(position) != OrderDelimiter)
                ++position;
            item = text.mid(start, position - start);
            // A NUL is neither part of an item nor a separator: passed over.
            if (position == start && position < size && text.at(position) != OrderDelimiter)
                ++position;
        }
        // Empty items are kept, so a delimiter with nothing before it still yields an item and the
        // later keys keep their positions.
        items.push_back(item);
        skipBlanks();
        if (position < size && text.at(position) == OrderDelimiter)
        {
            ++position;
            // A delimiter at the very end stands for one more, empty item.
            if (position == size)
                items.push_back(QString());
            skipBlanks();
        }
    }
    return items;
}

// ---- the container --------------------------------------------------------------------------

namespace
{
// The plain pointer is taken before the move, which leaves section null. It stays valid while the
// container lives: when the vector grows it moves the unique_ptrs, not the sections they own.
template <class T> T* AddSection(TAbstractPreferencesContainter& container)
{
    auto section = std::make_unique<T>();
    T* result = section.get();
    container.AddItem(std::move(section));
    return result;
}
} // namespace

TAddressBookPreferences::TAddressBookPreferences()
{
    // The order of these calls fixes each section's index, by which Assign and IsEqual pair the
    // sections of two containers. A new section needs a call here to be loaded and saved with the
    // others.
    FShownProps = AddSection<TShownProps>(*this);
    FConfirmations = AddSection<TConfirmations>(*this);
    FAppearance = AddSection<TAppearance>(*this);
    FPersistency = AddSection<TAddressBookPersistencyPreferences>(*this);
    FOrderBy = AddSection<TAddressBookViewOrderBy>(*this);
    SetDefaults();
}

void TAddressBookPreferences::Assign(const TAbstractPreferences& other)
{
    const auto* source = dynamic_cast<const TAddressBookPreferences*>(&other);
    // The class alone does not settle the count, because AddItem is public and either object may
    // have been given more sections.
    QV_ASSERT(source != nullptr && source->Count() == Count(), AddressBookPreferencesModule);
    // Values are copied into the existing sections, so references obtained from ShownProps() and
    // the other accessors stay valid.
    for (int index = 0; index < Count(); ++index)
        GetItem(index).Assign(source->GetItem(index));
}

bool TAddressBookPreferences::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TAddressBookPreferences*>(&other);
    if (source == nullptr || source->Count() != Count())
        return false;
    // The counts are equal by now, so each index is valid in both containers and GetItem's range
    // assertion cannot fail.
    for (int index = 0; index < Count(); ++index)
        if (!GetItem(index).IsEqual(source->GetItem(index)))
            return false;
    return true;
}
