#pragma once

// The name property every entry holds once, under the class id "First
// Name": first, middle and last names kept by itself, and a title, a
// suffix and a nickname kept as an inner composite of three text
// properties. Its text is the entry's shown name; setting its text splits
// a typed name into parts.
//
// In the file the first name is the text of the property's element, the
// title, suffix and nickname are child elements of it, and the middle and
// last names are the elements "Middle Name" and "Last Name" beside it,
// inside the entry's element.

#include "AddressBookProperties.h"

class TAB_PropertyNameTitle final : public TAB_PropertyScalarString
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyNameTitle"; }
};

class TAB_PropertyNameSuffix final : public TAB_PropertyScalarString
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyNameSuffix"; }
};

class TAB_PropertyNameNick final : public TAB_PropertyScalarString
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
    QString GetCaption() const override;
    const char* ClassName() const override { return "TAB_PropertyNameNick"; }
};

struct TPropertyNameData
{
    QString First;
    QString Middle;
    QString Last;

    bool operator==(const TPropertyNameData&) const = default;
};

// The entry's elements beside the name property's own.
extern const QString AB_NAME_MIDDLE; // "Middle Name"
extern const QString AB_NAME_LAST;   // "Last Name"

class IAB_PropertyName : public IAB_Property
{
public:
    static const TAB_PropertyClass& Class();
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
    QString GetCaption() const override;
};

class TAB_PropertyName final : public IAB_PropertyName
{
public:
    // Parts: title, suffix, nickname, in this order, each made when first
    // set; a new name is unchanged.
    TAB_PropertyName() = default;

    void Assign(const IAB_Property& source) override;
    bool IsModified() const override;
    // The nickname when there is one, else title, first, middle, last and
    // suffix joined by single blanks ("Dr. Ann Lee").
    QString GetText() const override;
    bool IsTextual() const override { return true; }
    // "Ann Marie Lee Jones": first Ann, middle Marie, last "Lee Jones";
    // title, suffix and nickname stay.
    void SetText(const QString& text) override;
    QString GetAddress() const override { return QString(); }
    bool HasParts() const override { return true; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void WriteToXML(IAB_SaveContext& context) const override;
    void TakeSavedState() override;
    const char* ClassName() const override { return "TAB_PropertyName"; }

    // First, middle and last are trimmed when set; title, suffix and
    // nickname are stored as given.
    QString GetTitle() const;
    void SetTitle(const QString& value);
    QString GetFirst() const { return FData.Get().First; }
    void SetFirst(const QString& value) { SetName(&TPropertyNameData::First, value); }
    QString GetMiddle() const { return FData.Get().Middle; }
    void SetMiddle(const QString& value) { SetName(&TPropertyNameData::Middle, value); }
    QString GetLast() const { return FData.Get().Last; }
    void SetLast(const QString& value) { SetName(&TPropertyNameData::Last, value); }
    QString GetSuffix() const;
    void SetSuffix(const QString& value);
    QString GetNick() const;
    void SetNick(const QString& value);

    // Title, suffix and nickname (all empty until one is set or read).
    const TAB_PropertyComposite& Parts() const;

private:
    template <class T> T& Part();
    template <class T> void SetPart(const QString& value);
    template <class T> QString PartText() const;

    void SetName(QString TPropertyNameData::*part, const QString& value);

    TAB_SavedValue<TPropertyNameData> FData;
    // Made when a part is first set or read: most names have none.
    std::unique_ptr<TAB_PropertyComposite> FParts;
};
