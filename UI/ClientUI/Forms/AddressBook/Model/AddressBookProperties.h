#pragma once

// The typed properties an address-book entry keeps its data in: a name, a
// company name, four phone numbers, a SIP address, two e-mail addresses
// and any further registered class. Each property class has a fixed class
// id (a text such as "Business Phone") that names it in the file, in
// look-ups by name and in the process-wide registry from which properties
// are created by id while a file is read or a composite is copied.
//
// The class-level part of a property class (its id, whether it is a
// communication address, how to make one) is its class descriptor
// (TAB_PropertyClass); the registry holds descriptors. Every interface
// class (IAB_...) that fixes an id answers Class() with its descriptor.
//
// Property objects are used under the address-book lock; the registry has
// a lock of its own, so registration and creation by id are safe from any
// thread (the load thread creates properties by id).

#include "AddressBookContexts.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class IAB_Property;

struct TAB_PropertyClass
{
    QString ClassId;
    // Phone numbers, SIP and e-mail addresses.
    bool IsAddress = false;
    std::unique_ptr<IAB_Property> (*Create)() = nullptr;
};

class IAB_Property
{
public:
    virtual ~IAB_Property() = default;
    IAB_Property(const IAB_Property&) = delete;
    IAB_Property& operator=(const IAB_Property&) = delete;

    // The descriptor of the property's class (Create, the class id,
    // IsAddress).
    virtual const TAB_PropertyClass& PropertyClass() const = 0;
    QString GetClassId() const { return PropertyClass().ClassId; }
    // Copies the source's value when it belongs to the same implementation
    // family and is not this property; otherwise nothing happens.
    virtual void Assign(const IAB_Property& source) = 0;
    // The value differs from the one at the last load or save.
    virtual bool IsModified() const = 0;
    // Translated.
    virtual QString GetCaption() const = 0;
    // No class reads a display context: this is GetText everywhere.
    virtual QString GetDisplayText() const { return GetText(); }
    virtual QString GetText() const = 0;
    virtual bool IsTextual() const = 0;
    virtual void SetText(const QString& text) = 0;
    bool IsAddress() const { return PropertyClass().IsAddress; }
    // GetText for addresses, empty for all others.
    virtual QString GetAddress() const = 0;
    // The name and the phones.
    virtual bool HasParts() const = 0;
    virtual void LoadFromXML(IAB_LoadContext& context) = 0;
    // Writes the value (an empty one writes nothing, but its elements are
    // still asked for, so that a vocabulary walk meets every name).
    virtual void WriteToXML(IAB_SaveContext& context) const = 0;
    // The value becomes the one IsModified compares with.
    virtual void TakeSavedState() = 0;
    void SaveToXML(IAB_SaveContext& context)
    {
        WriteToXML(context);
        TakeSavedState();
    }
    // The class name that assignment errors print.
    virtual const char* ClassName() const = 0;

protected:
    IAB_Property() = default;
};

// ---- the registry ------------------------------------------------------------------------

// Registers a descriptor under its class id (compared without regard to
// case). Registering it again does nothing; another descriptor with the
// same id raises std::runtime_error "Duplicated property class Id".
void RegisterPropertyClass(const TAB_PropertyClass& propertyClass);
// A new property of the class registered under the id; null when none is.
std::unique_ptr<IAB_Property> CreatePropertyByClassId(const QString& id);
// A new property of the class registered under the property's id, assigned
// from it; null when that id is not registered.
std::unique_ptr<IAB_Property> CloneProperty(const IAB_Property& property);
// Module start-up: the standard classes (company, four phones, SIP, two
// e-mails, the name and its title, suffix and nickname). Shut-down: the
// registry is emptied.
void InitPropertyClasses();
void FreePropertyClasses();

// ---- values --------------------------------------------------------------------------------

// A property's value and the one it had at the last load or save. The
// saved one is set apart only when the value first changes after that:
// most values are read and never changed, and cost one copy, not two; a
// value first set where it was empty (a new entry filled) costs none, the
// saved one being the empty value all share.
template <class T> class TAB_SavedValue
{
public:
    TAB_SavedValue() = default;
    ~TAB_SavedValue() { Release(); }
    TAB_SavedValue(const TAB_SavedValue&) = delete;
    TAB_SavedValue& operator=(const TAB_SavedValue&) = delete;

    const T& Get() const { return FValue; }
    void Set(T value)
    {
        if (FSaved == nullptr && !(value == FValue))
            FSaved = FValue == Empty() ? &Empty() : new T(FValue);
        FValue = std::move(value);
    }
    // A value read: it is also the saved one.
    void Load(T value)
    {
        FValue = std::move(value);
        Release();
    }
    bool IsModified() const { return FSaved != nullptr && !(*FSaved == FValue); }
    void TakeSavedState() { Release(); }

private:
    // Never freed: values of an abandoned tree compare with it to the end.
    static const T& Empty()
    {
        static const T& empty = *new T{};
        return empty;
    }
    void Release()
    {
        if (FSaved != &Empty())
            delete FSaved;
        FSaved = nullptr;
    }

    T FValue{};
    // Null while the value is the saved one; else the saved one, owned
    // unless it is Empty().
    const T* FSaved = nullptr;
};

// ---- text properties ---------------------------------------------------------------------

class IAB_PropertyScalar : public IAB_Property
{
};

class IAB_PropertyScalarString : public IAB_PropertyScalar
{
};

// One text value, stored as given.
class TAB_PropertyScalarString : public IAB_PropertyScalarString
{
public:
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override { return FValue.IsModified(); }
    QString GetText() const override { return FValue.Get(); }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue.Set(text); }
    QString GetAddress() const override { return QString(); }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override { FValue.TakeSavedState(); }

protected:
    TAB_SavedValue<QString> FValue;
};

class IAB_PropertyCompanyName : public TAB_PropertyScalarString
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
};

class TAB_PropertyCompanyName final : public IAB_PropertyCompanyName
{
public:
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyCompanyName"; }
};

// ---- SIP and e-mail addresses: one text value, trimmed when set ---------------------------

class IAB_PropertySIPAddress : public IAB_Property
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
};

class TAB_PropertySIPAddress final : public IAB_PropertySIPAddress
{
public:
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override { return FValue.IsModified(); }
    QString GetCaption() const override;
    QString GetText() const override { return FValue.Get(); }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue.Set(text.trimmed()); }
    QString GetAddress() const override { return FValue.Get(); }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override { FValue.TakeSavedState(); }
    const char* ClassName() const override { return "TAB_PropertySIPAddress"; }

private:
    TAB_SavedValue<QString> FValue;
};

class IAB_PropertyEMail : public IAB_Property
{
};

class TAB_PropertyEMail : public IAB_PropertyEMail
{
public:
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override { return FValue.IsModified(); }
    QString GetText() const override { return FValue.Get(); }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue.Set(text.trimmed()); }
    QString GetAddress() const override { return FValue.Get(); }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override { FValue.TakeSavedState(); }

private:
    TAB_SavedValue<QString> FValue;
};

class IAB_PropertyEMail1 : public TAB_PropertyEMail
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
};

class TAB_PropertyEMail1 final : public IAB_PropertyEMail1
{
public:
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyEMail1"; }
};

class IAB_PropertyEMail2 : public TAB_PropertyEMail
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
};

class TAB_PropertyEMail2 final : public IAB_PropertyEMail2
{
public:
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyEMail2"; }
};

// ---- phone numbers -------------------------------------------------------------------------

struct TPropertyPhoneData
{
    QString Country;
    QString Area;
    QString Number;

    bool operator==(const TPropertyPhoneData&) const = default;
};

// "+1 (22) 333": the number, after the area in parentheses and the country
// after "+", each part only when not empty.
QString PhoneDataToText(const TPropertyPhoneData& data);

class IAB_PropertyPhone : public IAB_Property
{
};

// In the file: the number as the element's text, attributes "C" (country)
// and "A" (area).
class TAB_PropertyPhone : public IAB_PropertyPhone
{
public:
    // From any of the four phone kinds.
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override { return FData.IsModified(); }
    QString GetText() const override { return PhoneDataToText(FData.Get()); }
    bool IsTextual() const override { return true; }
    // Replaces the number (trimmed); country and area stay.
    void SetText(const QString& text) override { SetNumber(text); }
    QString GetAddress() const override { return GetText(); }
    bool HasParts() const override { return true; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override { FData.TakeSavedState(); }

    // The setters trim.
    QString GetCountry() const { return FData.Get().Country; }
    void SetCountry(const QString& value) { SetPart(&TPropertyPhoneData::Country, value); }
    QString GetArea() const { return FData.Get().Area; }
    void SetArea(const QString& value) { SetPart(&TPropertyPhoneData::Area, value); }
    QString GetNumber() const { return FData.Get().Number; }
    void SetNumber(const QString& value) { SetPart(&TPropertyPhoneData::Number, value); }
    const TPropertyPhoneData& Data() const { return FData.Get(); }

private:
    void SetPart(QString TPropertyPhoneData::*part, const QString& value);

    TAB_SavedValue<TPropertyPhoneData> FData;
};

#define QV_AB_PHONE_CLASS(Kind)                                                                    \
    class IAB_Property##Kind : public TAB_PropertyPhone                                            \
    {                                                                                              \
    public:                                                                                        \
        static const TAB_PropertyClass& Class();                                                   \
        const TAB_PropertyClass& PropertyClass() const override { return Class(); }               \
    };                                                                                             \
    class TAB_Property##Kind final : public IAB_Property##Kind                                     \
    {                                                                                              \
    public:                                                                                        \
        QString GetCaption() const override;                                                       \
        const char* ClassName() const override { return "TAB_Property" #Kind; }                   \
    };
QV_AB_PHONE_CLASS(BusinessPhone)
QV_AB_PHONE_CLASS(MobilePhone)
QV_AB_PHONE_CLASS(HomePhone)
QV_AB_PHONE_CLASS(Fax)
#undef QV_AB_PHONE_CLASS

// ---- the composite -------------------------------------------------------------------------

// The properties a composite lists in a fixed order whether it holds them
// or not: an entry's nine standard ones, a name's title, suffix and
// nickname. One the composite does not hold reads as an empty property of
// its class (Empty) and is made when it is first written to, so that a
// composite costs only the properties that have a value. Layouts live as
// long as the process (they are never freed); their empty properties are
// never changed.
class TAB_PropertyLayout final
{
public:
    // At most 32 classes.
    explicit TAB_PropertyLayout(std::initializer_list<const TAB_PropertyClass*> classes);
    TAB_PropertyLayout(const TAB_PropertyLayout&) = delete;
    TAB_PropertyLayout& operator=(const TAB_PropertyLayout&) = delete;

    int Count() const { return static_cast<int>(FClasses.size()); }
    const TAB_PropertyClass& Class(int slot) const { return *FClasses[static_cast<size_t>(slot)]; }
    const IAB_Property& Empty(int slot) const { return *FEmpty[static_cast<size_t>(slot)]; }
    // The slot whose class id equals the id without regard to case, or -1.
    int SlotOf(const QString& id) const;

private:
    std::vector<const TAB_PropertyClass*> FClasses;
    std::vector<std::unique_ptr<IAB_Property>> FEmpty;
};

// The same class id, without regard to case; texts of another length are
// passed over without folding their case (every read and write of an
// entry's field compares ids).
bool SamePropertyClassId(const QString& a, const QString& b);

// Items are read through the const accessors, which answer a layout's
// empty property for one that is not held, and written through the others,
// which make it first.
class IAB_PropertyComposite : public IAB_Property
{
public:
    virtual int GetCount() const = 0;
    virtual const IAB_Property* GetItem(int index) const = 0;
    virtual IAB_Property* GetItem(int index) = 0;
    // The first item whose class id equals the id without regard to case.
    virtual const IAB_Property* FindByClassId(const QString& id) const = 0;
    virtual IAB_Property* FindByClassId(const QString& id) = 0;
    // Takes ownership; answers the property.
    virtual IAB_Property* Add(std::unique_ptr<IAB_Property> property) = 0;
    // Removes and frees the property; its former index (-1 when absent).
    virtual int Remove(IAB_Property* property) = 0;
    virtual void Clear() = 0;

    // The first item that is a T or of a class derived from T.
    template <class T> const T* FindByClass() const
    {
        for (int i = 0; i < GetCount(); ++i)
            if (const T* item = dynamic_cast<const T*>(GetItem(i)))
                return item;
        return nullptr;
    }
    template <class T> T* FindByClass()
    {
        const IAB_PropertyComposite& self = *this;
        for (int i = 0; i < GetCount(); ++i)
            if (dynamic_cast<const T*>(self.GetItem(i)) != nullptr)
                return dynamic_cast<T*>(GetItem(i));
        return nullptr;
    }
};

// An ordered list of properties it owns: the slots of its layout (none
// without one), then the properties added or read beyond them. Its own
// property slots answer neutrally (empty texts, false, no class id).
class TAB_PropertyComposite final : public IAB_PropertyComposite
{
public:
    TAB_PropertyComposite() = default;
    explicit TAB_PropertyComposite(const TAB_PropertyLayout& layout) : FLayout(&layout) {}

    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }

    // From another composite: its layout, and clones (through the registry)
    // of the items it holds; items of unregistered classes are left out (a
    // slot's then reads empty).
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override;
    QString GetCaption() const override { return QString(); }
    QString GetText() const override { return QString(); }
    bool IsTextual() const override { return false; }
    void SetText(const QString&) override {}
    QString GetAddress() const override { return QString(); }
    bool HasParts() const override { return false; }
    // Each child element loads into the first item of its class id, or
    // into a new item of the registered class appended for it; other
    // elements (and text nodes) are skipped.
    void LoadFromXML(IAB_LoadContext& context) override;
    // One child element per item, named by its class id (the slots not held
    // are asked for theirs too: they write nothing).
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override;
    const char* ClassName() const override { return "TAB_PropertyComposite"; }

    int GetCount() const override;
    const IAB_Property* GetItem(int index) const override;
    IAB_Property* GetItem(int index) override;
    const IAB_Property* FindByClassId(const QString& id) const override;
    IAB_Property* FindByClassId(const QString& id) override;
    // Appends after the slots and the items added before.
    IAB_Property* Add(std::unique_ptr<IAB_Property> property) override;
    // A slot's property removed leaves the slot reading empty.
    int Remove(IAB_Property* property) override;
    // Drops every property held; the layout's slots stay listed.
    void Clear() override
    {
        FItems.clear();
        FHeld = 0;
    }

    // The properties made so far, of the GetCount listed.
    int HeldCount() const { return static_cast<int>(FItems.size()); }

private:
    int SlotCount() const { return FLayout != nullptr ? FLayout->Count() : 0; }
    bool Holds(int slot) const { return (FHeld >> slot & 1u) != 0; }
    // The position in FItems of the slot's property (held or to be made).
    size_t HeldPosition(int slot) const;
    size_t FirstAddedPosition() const;
    IAB_Property& MakeSlot(int slot);

    const TAB_PropertyLayout* FLayout = nullptr;
    // The slots' properties that are held, in slot order, then the added
    // ones.
    std::vector<std::unique_ptr<IAB_Property>> FItems;
    uint32_t FHeld = 0; // a bit per slot
    int FSavedCount = 0;
};
