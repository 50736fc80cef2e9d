/*
 * Registers property classes by id, creates properties through that registry, and carries property
 * values between memory and XML contexts. Loading a composite matches each child element to an
 * item by class id, creating one through the registry if needed, and the item then takes the
 * element's text as its saved value. Copying a composite goes through the registry too, one clone
 * per held item. Within a composite, the bit mask FHeld and the vector FItems describe the same
 * state and must change together: the bits tell which leading items belong to which layout slots.
 * The classes must be registered before anything is read or copied.
 */
#include "AddressBookProperties.h"

#include "AddressBookPropertyName.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <utility>
#include <mutex>
#include <stdexcept>

namespace
{
// Translates at each call, so a caption follows the translators installed at that moment. The
// context string must equal the one in the QT_TRANSLATE_NOOP marks below, or the look-up finds no
// translation.
QString Caption(const char* text)
{
    return QCoreApplication::translate("AddressBookProperties", text);
}

// Gives every class a plain function of the one signature that TAB_PropertyClass::Create can point
// to.
template <class T> std::unique_ptr<IAB_Property> Make()
{
    return std::make_unique<T>();
}

// The registry: (id, descriptor) pairs looked up without regard to case.
// The list exists from the first registration until shut-down.
std::mutex RegistryLock;
// Holds plain pointers and owns no descriptor, so a registered descriptor has to outlive the
// registry; the ones here are function-local statics.
std::unique_ptr<std::vector<const TAB_PropertyClass*>> Registry;

// The caller must hold RegistryLock. This function does not take it itself, because std::mutex
// cannot be locked twice by one thread.
const TAB_PropertyClass* FindRegistered(const QString& id)
{
    if (!Registry)
        return nullptr;
    for (const TAB_PropertyClass* registered : *Registry)
        if (registered->ClassId.compare(id, Qt::CaseInsensitive) == 0)
            return registered;
    return nullptr;
}

// Text values: the element's text; an empty value writes nothing.
void LoadText(IAB_LoadContext& context, TAB_SavedValue<QString>& value)
{
    // Load, unlike Set, also makes the value the saved one, so a freshly read property is not
    // modified. The text is kept untrimmed, even for SIP and e-mail addresses, whose SetText
    // trims.
    value.Load(context.GetValue());
}

void WriteText(IAB_SaveContext& context, const QString& value)
{
    if (!value.isEmpty())
        context.SetValue(value);
}
} // namespace

// ---- the registry ------------------------------------------------------------------------

void RegisterPropertyClass(const TAB_PropertyClass& propertyClass)
{
    // Held over both the look-up and the insertion, so that two threads cannot each find an id
    // missing and both add it.
    const std::lock_guard<std::mutex> lock(RegistryLock);
    if (const TAB_PropertyClass* registered = FindRegistered(propertyClass.ClassId))
    {
        // Descriptors are compared by address, not by content. This relies on each Class()
        // answering the same static object every time; an equal copy of a descriptor would count
        // as a duplicate. The throw leaves the registry as it was.
        if (registered != &propertyClass)
            throw std::runtime_error("Duplicated property class Id");
        return;
    }
    if (!Registry)
        Registry = std::make_unique<std::vector<const TAB_PropertyClass*>>();
    Registry->push_back(&propertyClass);
}

std::unique_ptr<IAB_Property> CreatePropertyByClassId(const QString& id)
{
    // Stays locked while Create runs, so a property's constructor must not register classes or
    // create properties by id: it would lock the same mutex again.
    const std::lock_guard<std::mutex> lock(RegistryLock);
    const TAB_PropertyClass* registered = FindRegistered(id);
    if (registered == nullptr)
        return nullptr;
    return registered->Create();
}

// The registry lock is already released when Assign runs. That matters for composites, whose
// Assign calls back into this function for each item. The clone is filled through Set, so a
// non-empty value makes it read as modified.
std::unique_ptr<IAB_Property> CloneProperty(const IAB_Property& property)
{
    std::unique_ptr<IAB_Property> clone = CreatePropertyByClassId(property.GetClassId());
    if (clone)
        clone->Assign(property);
    return clone;
}

// May run again, since each call offers the same descriptors. A class left out here can still fill
// a layout slot, which is made straight from its descriptor, but copying a composite would drop
// it, as clones are made by id.
void InitPropertyClasses()
{
    RegisterPropertyClass(IAB_PropertyCompanyName::Class());
    RegisterPropertyClass(IAB_PropertyBusinessPhone::Class());
    RegisterPropertyClass(IAB_PropertyMobilePhone::Class());
    RegisterPropertyClass(IAB_PropertyHomePhone::Class());
    RegisterPropertyClass(IAB_PropertyFax::Class());
    RegisterPropertyClass(IAB_PropertySIPAddress::Class());
    RegisterPropertyClass(IAB_PropertyEMail1::Class());
    RegisterPropertyClass(IAB_PropertyEMail2::Class());
    RegisterPropertyClass(IAB_PropertyName::Class());
    RegisterPropertyClass(TAB_PropertyNameTitle::Class());
    RegisterPropertyClass(TAB_PropertyNameSuffix::Class());
    RegisterPropertyClass(TAB_PropertyNameNick::Class());
}

// Afterwards creation by id answers null, so composites being read skip elements they have no item
// for, and copied ones lose their items. The descriptors themselves stay valid.
void FreePropertyClasses()
{
    const std::lock_guard<std::mutex> lock(RegistryLock);
    Registry.reset();
}

// ---- text properties ---------------------------------------------------------------------

void TAB_PropertyScalarString::Assign(const IAB_Property& source)
{
    if (&source == this)
        return;
    // Any class derived from TAB_PropertyScalarString is accepted, whatever its id. Set keeps the
    // target's own saved value, so a differing text counts as a modification.
    if (const auto* text = dynamic_cast<const TAB_PropertyScalarString*>(&source))
        FValue.Set(text->FValue.Get());
}

void TAB_PropertyScalarString::LoadFromXML(IAB_LoadContext& context)
{
    LoadText(context, FValue);
}

void TAB_PropertyScalarString::WriteToXML(IAB_SaveContext& context) const
{
    WriteText(context, FValue.Get());
}

// The static is built on the first call, which C++ makes safe between threads, and keeps one
// address for the registry to compare.
const TAB_PropertyClass& IAB_PropertyCompanyName::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Company Name"), false, &Make<TAB_PropertyCompanyName>};
    return descriptor;
}

QString TAB_PropertyCompanyName::GetCaption() const
{
    return Caption(QT_TRANSLATE_NOOP("AddressBookProperties", "Company"));
}

const TAB_PropertyClass& IAB_PropertySIPAddress::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("SIP Address"), true, &Make<TAB_PropertySIPAddress>};
    return descriptor;
}

void TAB_PropertySIPAddress::Assign(const IAB_Property& source)
{
    if (&source == this)
        return;
    if (const auto* sip = dynamic_cast<const TAB_PropertySIPAddress*>(&source))
        FValue.Set(sip->FValue.Get());
}

QString TAB_PropertySIPAddress::GetCaption() const
{
    return Caption(QT_TRANSLATE_NOOP("AddressBookProperties", "SIP"));
}

void TAB_PropertySIPAddress::LoadFromXML(IAB_LoadContext& context)
{
    LoadText(context, FValue);
}

void TAB_PropertySIPAddress::WriteToXML(IAB_SaveContext& context) const
{
    WriteText(context, FValue.Get());
}

void TAB_PropertyEMail::Assign(const IAB_Property& source)
{
    if (&source == this)
        return;
    // Casting to the shared base lets the first e-mail be assigned from the second and the
    // reverse.
    if (const auto* mail = dynamic_cast<const TAB_PropertyEMail*>(&source))
        FValue.Set(mail->FValue.Get());
}

void TAB_PropertyEMail::LoadFromXML(IAB_LoadContext& context)
{
    LoadText(context, FValue);
}

void TAB_PropertyEMail::WriteToXML(IAB_SaveContext& context) const
{
    WriteText(context, FValue.Get());
}

const TAB_PropertyClass& IAB_PropertyEMail1::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Email 1"), true, &Make<TAB_PropertyEMail1>};
    return descriptor;
}

QString TAB_PropertyEMail1::GetCaption() const
{
    return Caption(QT_TRANSLATE_NOOP("AddressBookProperties", "E-mail"));
}

const TAB_PropertyClass& IAB_PropertyEMail2::Class()
{
    static const TAB_PropertyClass descriptor{QStringLiteral("Email 2"), true, &Make<TAB_PropertyEMail2>};
    return descriptor;
}

QString TAB_PropertyEMail2::GetCaption() const
{
    return Caption(QT_TRANSLATE_NOOP("AddressBookProperties", "E-mail 2"));
}

// ---- phone numbers -------------------------------------------------------------------------

QString PhoneDataToText(const TPropertyPhoneData& data)
{
    QString text = data.Number;
    if (!data.Area.isEmpty())
        text = u'(' + data.Area + QStringLiteral(") ") + text;
    if (!data.Country.isEmpty())
        text = u'+' + data.Country + u' ' + text;
    return text;
}

void TAB_PropertyPhone::Assign(const IAB_Property& source)
{
    if (&source == this)
        return;
    if (const auto* phone = dynamic_cast<const TAB_PropertyPhone*>(&source))
        FData.Set(phone->FData.Get());
}

void TAB_PropertyPhone::LoadFromXML(IAB_LoadContext& context)
{
    // The braces fill TPropertyPhoneData in member order: country, area, number. Trimming happens
    // before Load, so stray spaces in the file do not make the number read as modified.
    FData.Load({context.ReadAttribute(QStringLiteral("C")).trimmed(), context.ReadAttribute(QStringLiteral("A")).trimmed(),
                context.GetValue().trimmed()});
}

// Works on a copy of all three parts, because TAB_SavedValue notices changes only through Set,
// which compares whole values. Setting " 333 " over "333" trims to an equal value and so is no
// modification.
void TAB_PropertyPhone::SetPart(QString TPropertyPhoneData::*part, const QString& value)
{
    TPropertyPhoneData data = FData.Get();
    data.*part = value.trimmed();
    FData.Set(std::move(data));
}

// Each part is written on its own, so a country or area is kept even when the number is empty.
void TAB_PropertyPhone::WriteToXML(IAB_SaveContext& context) const
{
    const TPropertyPhoneData& data = FData.Get();
    if (!data.Country.isEmpty())
        context.WriteAttribute(QStringLiteral("C"), data.Country);
    if (!data.Area.isEmpty())
        context.WriteAttribute(QStringLiteral("A"), data.Area);
    if (!data.Number.isEmpty())
        context.SetValue(data.Number);
}

// Supplies the bodies for the class pairs that the header's macro of the same name declares; the
// header undefines its own, which frees the name.
#define QV_AB_PHONE_CLASS(Kind, Id, CaptionText)                                                   \
    const TAB_PropertyClass& IAB_Property##Kind::Class()                                           \
    {                                                                                              \
        static const TAB_PropertyClass descriptor{QStringLiteral(Id), true, &Make<TAB_Property##Kind>}; \
        return descriptor;                                                                         \
    }                                                                                              \
    QString TAB_Property##Kind::GetCaption() const { return Caption(CaptionText); }
// The QT_TRANSLATE_NOOP marks stand here and not in the macro body, so that Qt's lupdate tool
// finds each caption as a literal.
QV_AB_PHONE_CLASS(BusinessPhone, "Business Phone", QT_TRANSLATE_NOOP("AddressBookProperties", "Business"))
QV_AB_PHONE_CLASS(MobilePhone, "Mobile Phone", QT_TRANSLATE_NOOP("AddressBookProperties", "Mobile"))
QV_AB_PHONE_CLASS(HomePhone, "Home Phone", QT_TRANSLATE_NOOP("AddressBookProperties", "Home"))
QV_AB_PHONE_CLASS(Fax, "Fax Number", QT_TRANSLATE_NOOP("AddressBookProperties", "Fax"))
#undef QV_AB_PHONE_CLASS

// ---- the composite -------------------------------------------------------------------------

TAB_PropertyLayout::TAB_PropertyLayout(std::initializer_list<const TAB_PropertyClass*> classes) : FClasses(classes)
{
    // The limit comes from TAB_PropertyComposite::FHeld, a 32-bit mask with one bit per slot; a
    // larger layout would shift past its width.
    if (FClasses.size() > 32)
        throw std::logic_error("A property layout holds at most 32 classes");
    // Made directly from the descriptors, so a layout can be built before the registry is filled.
    for (const TAB_PropertyClass* propertyClass : FClasses)
        FEmpty.push_back(propertyClass->Create());
}

int TAB_PropertyLayout::SlotOf(const QString& id) const
{
    for (size_t slot = 0; slot < FClasses.size(); ++slot)
        if (SamePropertyClassId(FClasses[slot]->ClassId, id))
            return static_cast<int>(slot);
    return -1;
}

bool SamePropertyClassId(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}

// The empty id has effects elsewhere: WriteToXML skips an inner composite, and CloneProperty finds
// no class for it among the standard ones, so a copy leaves it out.
const TAB_PropertyClass& TAB_PropertyComposite::Class()
{
    static const TAB_PropertyClass descriptor{QString(), false, &Make<TAB_PropertyComposite>};
    return descriptor;
}

void TAB_PropertyComposite::Assign(const IAB_Property& source)
{
    const auto* composite = dynamic_cast<const TAB_PropertyComposite*>(&source);
    // The self check is needed: Clear below would otherwise empty the source before it is copied.
    if (composite == nullptr || composite == this)
        return;
    Clear();
    // Must precede the loop, as SlotCount then counts the source's slots. Only the pointer is
    // shared.
    FLayout = composite->FLayout;
    // Runs over the source's FItems, where held slots come first and in slot order. With slots 0
    // and 3 held, slot 3 is cloned from position 1. A clone that fails still advances the position
    // but sets no bit, which keeps later slots matched to their own items.
    size_t position = 0;
    for (int slot = 0; slot < SlotCount(); ++slot)
        if (composite->Holds(slot))
            if (std::unique_ptr<IAB_Property> clone = CloneProperty(*composite->FItems[position++]))
            {
                FItems.push_back(std::move(clone));
                FHeld |= 1u << slot;
            }
    for (; position < composite->FItems.size(); ++position)
        if (std::unique_ptr<IAB_Property> clone = CloneProperty(*composite->FItems[position]))
            FItems.push_back(std::move(clone));
}

// The count catches an added item whose own value is unmodified. FSavedCount starts at 0, so a
// composite with a layout of one or more slots reads as modified until it is first loaded or its
// state is taken.
bool TAB_PropertyComposite::IsModified() const
{
    if (GetCount() != FSavedCount)
        return true;
    return std::any_of(FItems.begin(), FItems.end(),
                       [](const std::unique_ptr<IAB_Property>& item) { return item->IsModified(); });
}

// Nothing is cleared first: items without an element in the file keep their values. Of two
// elements with the same id, the later one loads over the earlier.
void TAB_PropertyComposite::LoadFromXML(IAB_LoadContext& context)
{
    for (std::unique_ptr<IAB_LoadContext> child = context.FirstChild(); child; child = context.NextChild())
    {
        const TElementId name = child->GetName();
        if (name.isEmpty())
            continue;
        // The non-const look-up makes a layout slot on demand, so only ids beyond the layout need
        // the registry.
        IAB_Property* item = FindByClassId(name);
        if (item == nullptr)
        {
            std::unique_ptr<IAB_Property> created = CreatePropertyByClassId(name);
            if (!created)
                continue;
            item = Add(std::move(created));
        }
        item->LoadFromXML(*child);
    }
    FSavedCount = GetCount();
}

void TAB_PropertyComposite::WriteToXML(IAB_SaveContext& context) const
{
    for (int i = 0; i < GetCount(); ++i)
    {
        // This method is const, so a slot not held answers the layout's shared empty property and
        // none is made. Elements come out in layout order, however the slots were filled.
        const IAB_Property& item = *GetItem(i);
        const QString id = item.GetClassId();
        if (id.isEmpty())
            continue; // an unnamed item (an inner composite) has no element of its own
        if (std::unique_ptr<IAB_SaveContext> child = context.AddChild(id))
            item.WriteToXML(*child);
    }
}

void TAB_PropertyComposite::TakeSavedState()
{
    for (const std::unique_ptr<IAB_Property>& item : FItems)
        item->TakeSavedState();
    FSavedCount = GetCount();
}

// With 9 slots, 3 of them held, and 4 items in FItems, one item is an added one and the count is
// 10.
int TAB_PropertyComposite::GetCount() const
{
    return SlotCount() + static_cast<int>(FItems.size() - FirstAddedPosition());
}

// Counts the held slots below this one. With slots 0, 1 and 3 held (binary 1011), slot 3 masks
// with 0111, leaving 0011, so its position is 2. Slot 2, not held, also gets 2, which is where it
// would be inserted.
size_t TAB_PropertyComposite::HeldPosition(int slot) const
{
    return static_cast<size_t>(std::popcount(FHeld & ((1u << slot) - 1u)));
}

size_t TAB_PropertyComposite::FirstAddedPosition() const
{
    return static_cast<size_t>(std::popcount(FHeld));
}

const IAB_Property* TAB_PropertyComposite::GetItem(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    if (index < SlotCount())
        return Holds(index) ? FItems[HeldPosition(index)].get() : &FLayout->Empty(index);
    // Indexes past the slots skip the held items at the front. With 9 slots and 3 held, index 9 is
    // FItems[3].
    return FItems[FirstAddedPosition() + static_cast<size_t>(index - SlotCount())].get();
}

IAB_Property* TAB_PropertyComposite::GetItem(int index)
{
    if (index >= 0 && index < SlotCount())
        return &MakeSlot(index);
    // Slot indexes were handled above, so the cast reaches only added items or null, never the
    // layout's shared empty property, which must not be changed.
    return const_cast<IAB_Property*>(std::as_const(*this).GetItem(index));
}

// The position is taken before the bit is set, and insertion there keeps FItems in slot order.
// Inserting moves only the owning pointers, so pointers to other items stay valid.
IAB_Property& TAB_PropertyComposite::MakeSlot(int slot)
{
    const size_t position = HeldPosition(slot);
    if (!Holds(slot))
    {
        FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(position), FLayout->Class(slot).Create());
        FHeld |= 1u << slot;
    }
    return *FItems[position];
}

// Slots win over added items: an added item with the id of a slot is not found here, even while
// that slot is empty.
const IAB_Property* TAB_PropertyComposite::FindByClassId(const QString& id) const
{
    if (FLayout != nullptr)
        if (const int slot = FLayout->SlotOf(id); slot >= 0)
            return GetItem(slot);
    for (size_t position = FirstAddedPosition(); position < FItems.size(); ++position)
        if (SamePropertyClassId(FItems[position]->GetClassId(), id))
            return FItems[position].get();
    return nullptr;
}

// Makes the slot even if the caller then only reads it; the const version avoids that.
IAB_Property* TAB_PropertyComposite::FindByClassId(const QString& id)
{
    if (FLayout != nullptr)
        if (const int slot = FLayout->SlotOf(id); slot >= 0)
            return &MakeSlot(slot);
    return const_cast<IAB_Property*>(std::as_const(*this).FindByClassId(id));
}

IAB_Property* TAB_PropertyComposite::Add(std::unique_ptr<IAB_Property> property)
{
    // Taken before the move, which leaves the parameter null. A null property is not stored, so
    // FItems holds no null entries.
    IAB_Property* added = property.get();
    if (added != nullptr)
        FItems.push_back(std::move(property));
    return added;
}

int TAB_PropertyComposite::Remove(IAB_Property* property)
{
    for (size_t position = 0; position < FItems.size(); ++position)
    {
        if (FItems[position].get() != property)
            continue;
        int index = SlotCount() + static_cast<int>(position - FirstAddedPosition());
        for (int slot = 0; slot < SlotCount(); ++slot)
            if (Holds(slot) && HeldPosition(slot) == position)
            {
                FHeld &= ~(1u << slot);
                index = slot;
            }
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(position));
        return index;
    }
    // Reached for null and for a layout's shared empty property, since neither is ever in FItems.
    return -1;
}
