/*
 * Implements the name property of an entry, which keeps first, middle and last name in one saved
 * record and title, suffix and nickname in an inner composite made on demand. Setters of the first
 * three go through SetName and those of the rest through SetPart, while readers of the parts use a
 * shared empty composite when a name has none. The modified state covers both stores, so Assign,
 * loading and TakeSavedState each have to handle both. Loading and writing also reach through the
 * context's parent, because the middle and last names lie beside the property's own element.
 */
#include "AddressBookPropertyName.h"

#include <QCoreApplication>

const QString AB_NAME_MIDDLE = QStringLiteral("Middle Name");
const QString AB_NAME_LAST = QStringLiteral("Last Name");

namespace
{
QString AddressBookPropertyNameCaption(const char* text)
{
    return QCoreApplication::translate("AddressBookProperties", text);
}

template <class T> std::unique_ptr<IAB_Property> AddressBookPropertyNameMake()
{
    return std::make_unique<T>();
}

// The first word (up to the first blank) and the rest, trimmed.
void SplitFirstWord(const QString& text, QString& word, QString& rest)
{
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
    {
        // SetText passes one string as both text and rest, so the word must be taken before rest
        // is cleared.
        word = text;
        rest.clear();
        return;
    }
    word = text.left(blank);
    rest = text.mid(blank + 1).trimmed();
}
} // namespace

const TAB_PropertyClass& TAB_PropertyNameTitle::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Name Title"), false, &AddressBookPropertyNameMake<TAB_PropertyNameTitle>};
    return descriptor;
}

QString TAB_PropertyNameTitle::GetCaption() const
{
    return AddressBookPropertyNameCaption(QT_TRANSLATE_NOOP("AddressBookProperties", "Title"));
}

const TAB_PropertyClass& TAB_PropertyNameSuffix::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Name Suffix"), false, &AddressBookPropertyNameMake<TAB_PropertyNameSuffix>};
    return descriptor;
}

QString TAB_PropertyNameSuffix::GetCaption() const
{
    return AddressBookPropertyNameCaption(QT_TRANSLATE_NOOP("AddressBookProperties", "Suffix"));
}

const TAB_PropertyClass& TAB_PropertyNameNick::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Name Nick"), false, &AddressBookPropertyNameMake<TAB_PropertyNameNick>};
    return descriptor;
}

QString TAB_PropertyNameNick::GetCaption() const
{
    return AddressBookPropertyNameCaption(QT_TRANSLATE_NOOP("AddressBookProperties", "Nick"));
}

const TAB_PropertyClass& IAB_PropertyName::Class()
{
    // The descriptor of the interface class makes a TAB_PropertyName, so the name can be found and
    // created without naming the concrete class.
    static const TAB_PropertyClass descriptor{QStringLiteral("First Name"), false, &AddressBookPropertyNameMake<TAB_PropertyName>};
    return descriptor;
}

QString IAB_PropertyName::GetCaption() const
{
    return AddressBookPropertyNameCaption(QT_TRANSLATE_NOOP("AddressBookProperties", "Full Name"));
}

namespace
{
const TAB_PropertyLayout& NamePartsLayout()
{
    // Never freed, as the entries' layout (see StandardProperties).
    static const TAB_PropertyLayout& layout = *new TAB_PropertyLayout{
        &TAB_PropertyNameTitle::Class(), &TAB_PropertyNameSuffix::Class(), &TAB_PropertyNameNick::Class()};
    return layout;
}

// A new parts list counts as unchanged, as the parts it lists read empty.
std::unique_ptr<TAB_PropertyComposite> NewNameParts()
{
    auto parts = std::make_unique<TAB_PropertyComposite>(NamePartsLayout());
    parts->TakeSavedState();
    return parts;
}
} // namespace

const TAB_PropertyComposite& TAB_PropertyName::Parts() const
{
    // One empty composite serves all names without parts, so that reading a title or nickname
    // never makes parts for the name being read.
    static const TAB_PropertyComposite& none = *NewNameParts().release(); // never freed
    return FParts != nullptr ? *FParts : none;
}

void TAB_PropertyName::Assign(const IAB_Property& source)
{
    const auto* name = dynamic_cast<const TAB_PropertyName*>(&source);
    // A property of another type leaves the name as it was, and so does assigning the name to
    // itself.
    if (name == nullptr || name == this)
        return;
    FData.Set(name->FData.Get());
    if (name->FParts == nullptr)
    {
        // The parts are emptied and not dropped, since IsModified asks FParts and a null pointer
        // would report no change.
        if (FParts != nullptr)
            FParts->Clear();
        return;
    }
    if (FParts == nullptr)
        FParts = NewNameParts();
    FParts->Assign(*name->FParts);
}

bool TAB_PropertyName::IsModified() const
{
    return FData.IsModified() || (FParts != nullptr && FParts->IsModified());
}

QString TAB_PropertyName::GetText() const
{
    // A nickname of blanks only counts as none, and the joined parts are shown instead.
    const QString nick = GetNick().trimmed();
    if (!nick.isEmpty())
        return nick;
    QString text;
    const TPropertyNameData& data = FData.Get();
    // Empty parts are skipped together with their blank: "Dr.", "Ann", no middle name and "Lee"
    // build "Dr. Ann Lee ", and the final trim takes the last blank.
    for (const QString& part : {GetTitle(), data.First, data.Middle, data.Last, GetSuffix()})
        if (!part.isEmpty())
            text += part + u' ';
    return text.trimmed();
}

void TAB_PropertyName::SetText(const QString& text)
{
    QString word;
    QString rest = text.trimmed();
    // For "Ann Marie Lee Jones" this split gives "Ann" and leaves "Marie Lee Jones"; the next one
    // gives "Marie" and leaves "Lee Jones".
    SplitFirstWord(rest, word, rest);
    SetFirst(word);
    SplitFirstWord(rest, word, rest);
    SetLast(word);
    // The second word was stored as the last name for the moment. If more text follows, it moves
    // to the middle name and the remainder becomes the last name; otherwise the former middle name
    // is cleared.
    if (!rest.isEmpty())
    {
        SetMiddle(GetLast());
        SetLast(rest);
    }
    else
        SetMiddle(QString());
}

void TAB_PropertyName::LoadFromXML(IAB_LoadContext& context)
{
    // Starting from the present values means that a middle or last name without an element in the
    // entry stays as it was, whereas the first name is overwritten even by an empty value.
    TPropertyNameData data = FData.Get();
    data.First = context.GetValue().trimmed();
    if (std::unique_ptr<IAB_LoadContext> entry = context.Parent())
    {
        if (std::unique_ptr<IAB_LoadContext> middle = entry->FindChild(AB_NAME_MIDDLE))
            data.Middle = middle->GetValue().trimmed();
        if (std::unique_ptr<IAB_LoadContext> last = entry->FindChild(AB_NAME_LAST))
            data.Last = last->GetValue().trimmed();
    }
    FData.Load(std::move(data));
    // The parts are the element's children; a name without them makes none.
    if (FParts != nullptr)
        FParts->LoadFromXML(context);
    else if (auto parts = NewNameParts(); (parts->LoadFromXML(context), parts->HeldCount() > 0))
        FParts = std::move(parts);
}

void TAB_PropertyName::WriteToXML(IAB_SaveContext& context) const
{
    // The property's own element first (the entry's with it), so that the
    // middle and last names written beside it follow it in the entry.
    const TPropertyNameData& data = FData.Get();
    // An empty first name is still written when a middle or last name follows, so a name with just
    // "Lee" gets an empty first name element before its last name element.
    if (!data.First.isEmpty() || !data.Middle.isEmpty() || !data.Last.isEmpty())
        context.SetValue(data.First);
    if (std::unique_ptr<IAB_SaveContext> entry = context.Parent())
    {
        if (!data.Middle.isEmpty())
            entry->AddChild(AB_NAME_MIDDLE)->SetValue(data.Middle);
        if (!data.Last.isEmpty())
            entry->AddChild(AB_NAME_LAST)->SetValue(data.Last);
    }
    Parts().WriteToXML(context);
}

void TAB_PropertyName::TakeSavedState()
{
    if (FParts != nullptr)
        FParts->TakeSavedState();
    FData.TakeSavedState();
}

void TAB_PropertyName::SetName(QString TPropertyNameData::*part, const QString& value)
{
    // FData holds the three names as one value, so a single field is changed in a copy and the
    // whole record is set again.
    TPropertyNameData data = FData.Get();
    data.*part = value.trimmed();
    FData.Set(std::move(data));
}

template <class T> T& TAB_PropertyName::Part()
{
    if (FParts == nullptr)
        FParts = NewNameParts();
    if (T* part = FParts->FindByClass<T>())
        return *part;
    // The cast relies on Add returning the very object it was given.
    return static_cast<T&>(*FParts->Add(std::make_unique<T>()));
}

// An empty text where there is none makes no part.
template <class T> void TAB_PropertyName::SetPart(const QString& value)
{
    // Clearing a text that is present does reach the part, which then stays in the composite with
    // an empty text.
    if (!value.isEmpty() || !PartText<T>().isEmpty())
        Part<T>().SetText(value);
}

template <class T> QString TAB_PropertyName::PartText() const
{
    const T* part = Parts().FindByClass<T>();
    return part != nullptr ? part->GetText() : QString();
}

QString TAB_PropertyName::GetTitle() const
{
    return PartText<TAB_PropertyNameTitle>();
}

void TAB_PropertyName::SetTitle(const QString& value)
{
    SetPart<TAB_PropertyNameTitle>(value);
}

QString TAB_PropertyName::GetSuffix() const
{
    return PartText<TAB_PropertyNameSuffix>();
}

void TAB_PropertyName::SetSuffix(const QString& value)
{
    SetPart<TAB_PropertyNameSuffix>(value);
}

QString TAB_PropertyName::GetNick() const
{
    return PartText<TAB_PropertyNameNick>();
}

void TAB_PropertyName::SetNick(const QString& value)
{
    SetPart<TAB_PropertyNameNick>(value);
}
