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

#include <memory>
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
    virtual void SaveToXML(IAB_SaveContext& context) = 0;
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
    bool IsModified() const override { return FValue != FSavedValue; }
    QString GetText() const override { return FValue; }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue = text; }
    QString GetAddress() const override { return QString(); }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;

protected:
    QString FValue;
    QString FSavedValue;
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
    bool IsModified() const override { return FValue != FSavedValue; }
    QString GetCaption() const override;
    QString GetText() const override { return FValue; }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue = text.trimmed(); }
    QString GetAddress() const override { return FValue; }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;
    const char* ClassName() const override { return "TAB_PropertySIPAddress"; }

private:
    QString FValue;
    QString FSavedValue;
};

class IAB_PropertyEMail : public IAB_Property
{
};

class TAB_PropertyEMail : public IAB_PropertyEMail
{
public:
    void Assign(const IAB_Property& source) override;
    bool IsModified() const override { return FValue != FSavedValue; }
    QString GetText() const override { return FValue; }
    bool IsTextual() const override { return true; }
    void SetText(const QString& text) override { FValue = text.trimmed(); }
    QString GetAddress() const override { return FValue; }
    bool HasParts() const override { return false; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;

private:
    QString FValue;
    QString FSavedValue;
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
    bool IsModified() const override { return !(FData == FSavedData); }
    QString GetText() const override { return PhoneDataToText(FData); }
    bool IsTextual() const override { return true; }
    // Replaces the number (trimmed); country and area stay.
    void SetText(const QString& text) override { SetNumber(text); }
    QString GetAddress() const override { return GetText(); }
    bool HasParts() const override { return true; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;

    // The setters trim.
    QString GetCountry() const { return FData.Country; }
    void SetCountry(const QString& value) { FData.Country = value.trimmed(); }
    QString GetArea() const { return FData.Area; }
    void SetArea(const QString& value) { FData.Area = value.trimmed(); }
    QString GetNumber() const { return FData.Number; }
    void SetNumber(const QString& value) { FData.Number = value.trimmed(); }
    const TPropertyPhoneData& Data() const { return FData; }

private:
    TPropertyPhoneData FData;
    TPropertyPhoneData FSavedData;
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

class IAB_PropertyComposite : public IAB_Property
{
public:
    virtual int GetCount() const = 0;
    virtual IAB_Property* GetItem(int index) const = 0;
    // The first item whose class id equals the id without regard to case.
    virtual IAB_Property* FindByClassId(const QString& id) const = 0;
    // Takes ownership; answers the property.
    virtual IAB_Property* Add(std::unique_ptr<IAB_Property> property) = 0;
    // Removes and frees the property; its former index (-1 when absent).
    virtual int Remove(IAB_Property* property) = 0;
    virtual void Clear() = 0;

    // The first item that is a T or of a class derived from T.
    template <class T> T* FindByClass() const
    {
        for (int i = 0; i < GetCount(); ++i)
            if (T* item = dynamic_cast<T*>(GetItem(i)))
                return item;
        return nullptr;
    }
};

// An ordered list of properties it owns. Its own property slots answer
// neutrally (empty texts, false, no class id).
class TAB_PropertyComposite final : public IAB_PropertyComposite
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }

    // From another composite: its items cloned through the registry (items
    // of unregistered classes are left out).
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
    // One child element per item, named by its class id.
    void SaveToXML(IAB_SaveContext& context) override;
    const char* ClassName() const override { return "TAB_PropertyComposite"; }

    int GetCount() const override { return static_cast<int>(FItems.size()); }
    IAB_Property* GetItem(int index) const override;
    IAB_Property* FindByClassId(const QString& id) const override;
    IAB_Property* Add(std::unique_ptr<IAB_Property> property) override;
    int Remove(IAB_Property* property) override;
    void Clear() override { FItems.clear(); }

private:
    std::vector<std::unique_ptr<IAB_Property>> FItems;
    int FSavedCount = 0;
};
