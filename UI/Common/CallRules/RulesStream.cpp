/*
 * Turns rules into text and parses them back, and converts string lists to and from quoted comma
 * lists. TRulesWriter appends to one string, so the order of calls is the order of the text;
 * TRulesReader moves a position through its text, each read starting where the last one stopped.
 * WriteRule puts a version group first, but ReadRule expects the triggers next, so ReadVersion
 * must be run on the same reader beforehand. Between those, a keyword selects each item's class
 * and the item reads or writes its own arguments.
 */
#include "RulesStream.h"

#include "CallHandlingCondition.h"
#include "CallRuleHost.h"
#include "IPC_SystemSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <memory>

namespace
{
struct TRulesStreamTexts
{
    Q_DECLARE_TR_FUNCTIONS(RulesStream)
};

// Tabs and line feeds are not blanks here; they would become part of a token.
bool IsBlank(QChar c)
{
    return c == QChar(' ') || c == QChar('\r');
}

// The opening parenthesis is no delimiter: "(Triggers" reads as one token
// only after ReadSection moved past it.
bool IsDelimiter(QChar c)
{
    // The minus sign is no delimiter, so the -1 of WriteBoolean comes back as one token. The
    // period is one, so a number ends before its fraction.
    switch (c.unicode())
    {
    case '\r':
    case ' ':
    case '"':
    case ')':
    case ',':
    case '.':
    case '/':
    case ':':
        return true;
    default:
        return false;
    }
}

// Marked noreturn so that a function returning a value, such as CreateItem, may end with it.
[[noreturn]] void Fail(const QString& message)
{
    throw ERulesReaderException(message);
}

QString SectionNotFound(const QString& name)
{
    return TRulesStreamTexts::tr("Could not find section ") + name;
}
} // namespace

ERulesReaderException::ERulesReaderException(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

ERulesConvertError::ERulesConvertError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

// ---- writer ----

void TRulesWriter::WriteInteger(int64_t value)
{
    FText += QString::number(value) + QChar(' ');
}

void TRulesWriter::WriteString(const QString& value)
{
    FText += QChar('"') + value + QChar('"') + QChar(' ');
}

void TRulesWriter::WriteDate(const QDate& value)
{
    FText += QString::number(value.month()) + QChar('/') + QString::number(value.day()) + QChar('/') +
             QString::number(value.year()) + QChar(' ');
}

void TRulesWriter::WriteTime(uint16_t value)
{
    // The hour is in the high byte: 2334 is 9 * 256 + 30 and gives "9:30 ", while 2309 gives "9:5
    // ".
    FText += QString::number((value / 256) % 256) + QChar(':') + QString::number(value % 256) + QChar(' ');
}

void TRulesWriter::WriteBoolean(bool value)
{
    FText += value ? QStringLiteral("-1 ") : QStringLiteral("0 ");
}

void TRulesWriter::OpenGroup(const QString& name)
{
    FText += QChar('(') + name + QChar(' ');
}

void TRulesWriter::OpenList()
{
    FText += QChar('(');
}

void TRulesWriter::CloseGroup()
{
    FText += QChar(')');
}

void TRulesWriter::CloseList()
{
    FText += QChar(')');
}

void TRulesWriter::WriteRaw(const QString& text)
{
    FText += text;
}

// ---- reader ----

TRulesReader::TRulesReader(QString text) : FText(std::move(text)) {}

QChar TRulesReader::PeekChar() const
{
    // The NUL is neither blank nor delimiter, so loops must test AtEnd themselves to stop at the
    // end.
    return AtEnd() ? QChar(0) : FText.at(FPosition);
}

void TRulesReader::Advance(int count)
{
    FPosition += count;
}

bool TRulesReader::AtEnd() const
{
    // Not a test for equality, because Advance checks no bound and may step beyond the end, as in
    // ReadDate on a cut-off date.
    return FPosition >= FText.size();
}

void TRulesReader::PassBlanks()
{
    while (!AtEnd() && IsBlank(PeekChar()))
        Advance();
}

// Stops on the delimiter without passing it; the caller steps over it. If a delimiter comes first,
// the token is empty and stays so on every further call.
QString TRulesReader::ReadToken()
{
    PassBlanks();
    const int start = FPosition;
    while (!AtEnd() && !IsDelimiter(PeekChar()))
        Advance();
    return FText.mid(start, FPosition - start);
}

int32_t TRulesReader::ReadInteger()
{
    bool ok = false;
    // An empty token or one too large for 32 bits also gives 0, and the reader has still moved
    // past it.
    const int32_t value = ReadToken().toInt(&ok);
    return ok ? value : 0;
}

bool TRulesReader::ReadBoolean()
{
    const QString token = ReadToken();
    bool ok = false;
    // Numbers are tried first, and any but 0 is true. An empty token is neither number nor word
    // and ends in the exception.
    const double number = token.toDouble(&ok);
    if (ok)
        return number != 0;
    if (token.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (token.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw ERulesConvertError(TRulesStreamTexts::tr("'%1' is not a valid boolean value").arg(token));
}

QString TRulesReader::ReadString()
{
    PassBlanks();
    // The opening quote is optional, the closing one is required. Everything between, blanks and
    // parentheses included, belongs to the value.
    if (PeekChar() == QChar('"'))
        Advance();
    const int start = FPosition;
    while (!AtEnd() && PeekChar() != QChar('"'))
        Advance();
    if (AtEnd())
        Fail(TRulesStreamTexts::tr("'\"' was expected"));
    const QString value = FText.mid(start, FPosition - start);
    Advance();
    return value;
}

QDate TRulesReader::ReadDate()
{
    const QString token = ReadToken();
    bool ok = false;
    const qint64 first = token.toLongLong(&ok);
    if (!ok)
        throw ERulesConvertError(TRulesStreamTexts::tr("'%1' is not a valid integer value").arg(token));
    // A first number up to 12 is a month: "3/15/2024" is read as 3, then 15 and 2024, with each
    // Advance passing a slash. A larger one is seconds in UTC, so 1710460800 gives the same day. A
    // date such as 2/30/2024 becomes today.
    if (first <= 12)
    {
        Advance();
        const int32_t day = ReadInteger();
        Advance();
        const int32_t year = ReadInteger();
        // The years a calendar date of the rules' first clients could hold.
        const QDate date = year >= 1 && year <= 9999 && first >= 1 ? QDate(year, static_cast<int>(first), day) : QDate();
        return date.isValid() ? date : QDate::currentDate();
    }
    const QDate date = QDateTime::fromSecsSinceEpoch(first, Qt::UTC).date();
    return date.isValid() ? date : QDate::currentDate();
}

uint16_t TRulesReader::ReadTime()
{
    const uint16_t value = static_cast<uint16_t>(ReadInteger());
    // Above 23 it cannot be an hour and is split as hhmm: 1730 gives 17 * 256 + 30 = 4382.
    // Otherwise the colon is passed and the minutes follow, so "9:30" gives 2334.
    if (value > 23)
        return static_cast<uint16_t>((value / 100) * 256 + value % 100);
    Advance();
    const int32_t minutes = ReadInteger();
    return static_cast<uint16_t>(value * 256 + minutes);
}

void TRulesReader::ExpectOpen()
{
    PassBlanks();
    if (PeekChar() != QChar('('))
        Fail(TRulesStreamTexts::tr("\"(\" expected"));
    Advance();
}

void TRulesReader::ExpectClose()
{
    // Unlike ExpectOpen, this passes no blanks; after a value, whose trailing blank is still
    // unread, the caller has to pass them first.
    if (PeekChar() != QChar(')'))
        Fail(TRulesStreamTexts::tr("\")\" expected"));
    Advance();
}

QString TRulesReader::ReadSection(const QString& expected)
{
    // Skips whatever stands before the parenthesis, closing ones included, so a missing section
    // shows up only as a wrong name or the end of the text.
    while (!AtEnd() && PeekChar() != QChar('('))
        Advance();
    if (AtEnd())
        Fail(SectionNotFound(expected));
    Advance();
    const QString token = ReadToken();
    if (!expected.isEmpty() && token.compare(expected, Qt::CaseInsensitive) != 0)
        Fail(SectionNotFound(expected));
    return token;
}

// Goes past the nearest closing parenthesis without counting nested groups, so inner groups must
// have been read already. At the end of the text it stops without an error.
void TRulesReader::PassToClose()
{
    PassBlanks();
    while (!AtEnd() && PeekChar() != QChar(')'))
        Advance();
    if (!AtEnd())
        Advance();
}

// False at the end of the text as well; a loop on it must therefore contain a read that fails
// there, as ReadSection does.
bool TRulesReader::AtClose()
{
    PassBlanks();
    return PeekChar() == QChar(')');
}

// ---- rules ----

bool ReadVersion(TRulesReader& reader)
{
    reader.ReadSection(QStringLiteral("Version"));
    const int32_t version = reader.ReadInteger();
    reader.PassToClose();
    return version == 2;
}

namespace
{
std::unique_ptr<TCallHandlingCondition> CreateItem(const QString& section, const QString& keyword)
{
    if (section == QLatin1String("Actions"))
    {
        auto action = std::make_unique<TCallHandlingAction>();
        // Stays in force when no keyword matches, so an unknown action becomes this type, whereas
        // an unknown trigger or condition is an error.
        action->ActionType = chrForward2Address;
        for (const TCall_Handling_Action_Record& row : ActionKeywords())
            if (keyword.compare(QLatin1String(row.Keyword), Qt::CaseInsensitive) == 0)
            {
                action->ActionType = row.ActionType;
                break;
            }
        return action;
    }
    // Triggers and conditions are looked up in the same table, and the section plays no part in
    // the match.
    for (const TCall_Handling_Condition_Class& row : ConditionClasses())
        if (keyword.compare(QLatin1String(row.Keyword), Qt::CaseInsensitive) == 0)
            return row.Create();
    Fail(TRulesStreamTexts::tr("Unknown condition/trigger") + QChar('"') + keyword + QChar('"'));
}

void ReadSectionItems(TRulesReader& reader, const QString& section, TConditionList& list)
{
    reader.ReadSection(section);
    // For "(Triggers (NoAnswer 20 ))" the loop sees the inner parenthesis, reads the name and the
    // 20, and passes the first closing parenthesis. AtClose then finds the second, which the last
    // PassToClose takes.
    while (!reader.AtClose())
    {
        const QString keyword = reader.ReadSection();
        if (keyword.isEmpty())
            Fail(TRulesStreamTexts::tr("Section name was expected but not found"));
        std::unique_ptr<TCallHandlingCondition> item = CreateItem(section, keyword);
        item->ReadFromStringStream(reader);
        item->NeedsValue = false;
        item->Checked = true;
        item->UpdateMiddleStr();
        // Added only after its arguments were read, so an exception frees the unfinished item;
        // items added before it stay in the list.
        list.Add(std::move(item));
        reader.PassToClose();
    }
    reader.PassToClose();
}
} // namespace

void ReadRuleSections(TRulesReader& reader, TConditionList& list)
{
    // The reader only moves forward here, so the sections must stand in the text in this order,
    // even when empty.
    ReadSectionItems(reader, QStringLiteral("Triggers"), list);
    ReadSectionItems(reader, QStringLiteral("Conditions"), list);
    ReadSectionItems(reader, QStringLiteral("Actions"), list);
}

// Adds to whatever the list already holds. On failure the user is told and the items read so far
// remain. ERulesConvertError is not caught and reaches the caller.
bool TConditionList::ReadRule(TRulesReader& reader)
{
    try
    {
        ReadRuleSections(reader, *this);
        return true;
    }
    catch (const ERulesReaderException& error)
    {
        CallRuleMessages().ShowError(
            TRulesStreamTexts::tr("Error occured while reading a rule from DB!\r\n%1").arg(error.Message()));
        return false;
    }
}

// Unchecked triggers and conditions are left out, so they are not in the list after reading back.
void TConditionList::WriteRule(TRulesWriter& writer) const
{
    writer.OpenGroup(QStringLiteral("Version"));
    // The number ReadVersion requires; changing one without the other makes written rules be
    // refused.
    writer.WriteInteger(2);
    writer.CloseGroup();

    const auto writeItem = [&writer](const TCallHandlingCondition& item) {
        writer.OpenGroup(ConditionKeyword(item));
        item.WriteToStringStream(writer);
        writer.CloseGroup();
    };
    writer.OpenGroup(QStringLiteral("Triggers"));
    for (int index = 0; index < Count(); ++index)
        if (GetItem(index)->Checked && dynamic_cast<const TCallHandlingEvent*>(GetItem(index)) != nullptr)
            writeItem(*GetItem(index));
    writer.CloseGroup();

    writer.OpenGroup(QStringLiteral("Conditions"));
    for (int index = 0; index < Count(); ++index)
    {
        const TCallHandlingCondition* item = GetItem(index);
        if (item->Checked && dynamic_cast<const TCallHandlingEvent*>(item) == nullptr &&
            dynamic_cast<const TCallHandlingAction*>(item) == nullptr)
            writeItem(*item);
    }
    writer.CloseGroup();

    writer.OpenGroup(QStringLiteral("Actions"));
    // Without an action the group is written empty, which reads back as a section with no items.
    if (const TCallHandlingAction* action = GetAction())
    {
        QString keyword;
        // No break: if several keywords share an action type, the last one is written, while
        // reading accepts each of them.
        for (const TCall_Handling_Action_Record& row : ActionKeywords())
            if (row.ActionType == action->ActionType)
                keyword = QLatin1String(row.Keyword);
        writer.OpenGroup(keyword);
        action->WriteToStringStream(writer);
        writer.CloseGroup();
    }
    writer.CloseGroup();
}

// ---- comma lists ----

QString ListToDelimitedText(const QStringList& list)
{
    // Without the quotes, a list of one empty entry would give the same empty text as an empty
    // list.
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& entry : list)
    {
        bool quote = false;
        // The entry a"b becomes "a""b", and x,y becomes "x,y".
        for (QChar c : entry)
            quote = quote || c.unicode() <= ' ' || c == QChar('"') || c == QChar(',');
        if (quote)
        {
            QString doubled = entry;
            doubled.replace(QChar('"'), QStringLiteral("\"\""));
            parts.push_back(QChar('"') + doubled + QChar('"'));
        }
        else
        {
            parts.push_back(entry);
        }
    }
    return parts.join(QChar(','));
}

// Blanks separate entries just as commas do, unless quoted: a, "b,c" d gives the three entries a,
// then b,c and then d.
QStringList DelimitedTextToList(const QString& text)
{
    QStringList list;
    int position = 0;
    const int size = text.size();
    // Leaves out NUL, which is handled separately below.
    const auto isSpace = [&text](int at) { return text.at(at).unicode() >= 1 && text.at(at).unicode() <= ' '; };
    while (position < size && isSpace(position))
        ++position;
    while (position < size)
    {
        QString entry;
        if (text.at(position) == QChar('"'))
        {
            // A quoted entry ends at a single quote; a doubled one is one
            // quote of the entry.
            ++position;
            // If the closing quote is missing, the entry runs to the end of the text.
            while (position < size)
            {
                if (text.at(position) == QChar('"'))
                {
                    if (position + 1 < size && text.at(position + 1) == QChar('"'))
                    {
                        entry += QChar('"');
                        position += 2;
                        continue;
                    }
                    ++position;
                    break;
                }
                entry += text.at(position++);
            }
        }
        else
        {
            const int start = position;
            while (position < size && text.at(position).unicode() > ' ' && text.at(position) != QChar(','))
                ++position;
            entry = text.mid(start, position - start);
            // A NUL is neither part of an entry nor a separator: passed over.
            if (position == start && text.at(position) != QChar(','))
                ++position;
        }
        list.push_back(entry);
        while (position < size && isSpace(position))
            ++position;
        if (position < size && text.at(position) == QChar(','))
        {
            // A comma at the very end stands for one more, empty entry: "a," gives a and an empty
            // string. The loop would end before adding it.
            if (position + 1 == size)
                list.push_back(QString());
            ++position;
            while (position < size && isSpace(position))
                ++position;
        }
    }
    return list;
}
