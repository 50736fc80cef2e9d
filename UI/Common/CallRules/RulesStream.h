#pragma once

// The rule text: the form in which the PBX stores every call-handling rule
// (the rule records' Text_Rule) and other clients read it back, so it is
// kept to the byte. A rule is
//   (Version 2 )(Triggers <items>)(Conditions <items>)(Actions <action>)
// an item "(" keyword " " arguments ")", every value token followed by one
// blank, for example
//   (Version 2 )(Triggers (NoAnswer 20 ))(Conditions (Presence 3 )(WeekDays 62 ))(Actions (ForwardToVM ))
// Strings have no escape: a value holding a double quote cannot be read
// back, nor a caller entry that needs quoting in its comma list.
// User-interface thread; one object per text.

#include <QDate>
#include <QString>

#include <cstdint>
#include <stdexcept>

class TConditionList;

// A text that does not follow the grammar.
class ERulesReaderException final : public std::runtime_error
{
public:
    explicit ERulesReaderException(const QString& message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// A token that cannot be converted (a boolean or a date): not a reader
// error, so whoever loads the rule decides what becomes of it.
class ERulesConvertError final : public std::runtime_error
{
public:
    explicit ERulesConvertError(const QString& message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class TRulesWriter final
{
public:
    void WriteInteger(int64_t value);
    void WriteString(const QString& value);
    // month/day/year, no leading zeros.
    void WriteDate(const QDate& value);
    // A packed hour * 256 + minute as hour:minute, no leading zeros.
    void WriteTime(uint16_t value);
    void WriteBoolean(bool value);
    void OpenGroup(const QString& name);
    void OpenList();
    void CloseGroup();
    void CloseList();
    void WriteRaw(const QString& text);

    const QString& Text() const { return FText; }

private:
    QString FText;
};

class TRulesReader final
{
public:
    explicit TRulesReader(QString text);

    // NUL at the end.
    QChar PeekChar() const;
    void Advance(int count = 1);
    bool AtEnd() const;
    void PassBlanks();
    // Up to the next delimiter; may be empty.
    QString ReadToken();
    // 0 for a token that is no integer.
    int32_t ReadInteger();
    // A number (0 false) or True/False in any case; ERulesConvertError
    // otherwise.
    bool ReadBoolean();
    QString ReadString();
    // month/day/year (an impossible date gives today), or seconds since
    // 1970 for a first number above 12.
    QDate ReadDate();
    // hour:minute, or a four-digit hhmm; packed.
    uint16_t ReadTime();
    void ExpectOpen();
    void ExpectClose();
    // Moves past the next "(" and reads the section's name, which must be
    // the expected one (ignoring letter case) when one is given.
    QString ReadSection(const QString& expected = QString());
    void PassToClose();
    bool AtClose();

    int Position() const { return FPosition; }
    void SetPosition(int position) { FPosition = position; }

private:
    QString FText;
    int FPosition = 0;
};

// Reads the version group: true when it is there and says 2. Reader
// errors pass out.
bool ReadVersion(TRulesReader& reader);

// The three sections into the list, as TConditionList::ReadRule but with
// every error passing out.
void ReadRuleSections(TRulesReader& reader, TConditionList& list);

// The standard comma list of a string list (an entry holding a blank or
// control character, a comma or a double quote is quoted, its quotes
// doubled), and back.
QString ListToDelimitedText(const QStringList& list);
QStringList DelimitedTextToList(const QString& text);
