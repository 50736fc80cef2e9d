/*
 * Evaluates mapping expressions and manages a list of them, one per property. An expression is
 * consumed token by token through a shrinking string view: literal text is appended, a field is
 * looked up, and a function call evaluates its argument text by the same route, so calls nest by
 * recursion. Syntax errors and missing fields leave as two related exception types, and the
 * automatic mapping depends on telling them apart. Its dry run loads the field names as values
 * into the shared interpreter, so a record's own values have to be set again afterwards.
 */
#include "MappingInterpreter.h"

#include <QCoreApplication>
#include <QFontMetrics>

#include <limits>

namespace
{
// Looks the text up at the time of the call, so the table below can hold plain literals. The
// context must stay the same as in the QT_TRANSLATE_NOOP entries, or their translations are not
// found.
QString MappingText(const char* text)
{
    return QCoreApplication::translate("MappingInterpreter", text);
}

enum TMappingFunctionShape
{
    mfsWhole,   // the argument text is one expression
    mfsText2,   // text, count (or delimiter)
    mfsText3    // text, start, count
};

// The three message pointers may be null where the function cannot raise that error: mfsWhole
// entries have none, and entries that are not Numeric have no NotInteger.
struct TMappingFunction
{
    const char* Name;        // lower case, as matched
    TMappingFunctionShape Shape;
    bool Numeric;            // the second (and third) arguments are integers
    const char* Arity;       // "Function _Left takes 2 arguments"
    const char* NotInteger;  // "... must be Integer"
    const char* Usage;       // "Wrong function syntax. Must be: ..."
};

// A row's position is the function's identity: FindMappingFunction returns it, the token carries
// it and CallFunction switches on it. Add or move a row only together with the same change in
// TMappingFunctionIndex.
const TMappingFunction MappingFunctions[] = {
    {"_left", mfsText2, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _Left takes 2 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second argument of _Left must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _Left(text,num_chars)")},
    {"_right", mfsText2, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _Right takes 2 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second argument of _Right must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _Right(text,num_chars)")},
    {"_mid", mfsText3, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _Mid takes 3 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second and third arguments of _Mid must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _Mid(text,start_num,num_chars)")},
    {"_before", mfsText2, false, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _Before takes 2 arguments"), nullptr,
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _Before(text,delim_text)")},
    {"_after", mfsText2, false, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _After takes 2 arguments"), nullptr,
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _After(text,delim_text)")},
    {"_lower", mfsWhole, false, nullptr, nullptr, nullptr},
    {"_upper", mfsWhole, false, nullptr, nullptr, nullptr},
    {"_trim", mfsWhole, false, nullptr, nullptr, nullptr},
    {"_proper", mfsWhole, false, nullptr, nullptr, nullptr},
    {"_leftn", mfsText2, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _LeftN takes 2 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second argument of _LeftN must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _LeftN(text,num_chars)")},
    {"_rightn", mfsText2, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _RightN takes 2 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second argument of _RightN must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _RightN(text,num_chars)")},
    {"_midn", mfsText3, true, QT_TRANSLATE_NOOP("MappingInterpreter", "Function _MidN takes 3 arguments"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Second and third arguments of _MidN must be Integer"),
     QT_TRANSLATE_NOOP("MappingInterpreter", "Wrong function syntax. Must be: _MidN(text,start_num,num_digits)")},
};
// Row numbers of MappingFunctions, in the same order.
enum TMappingFunctionIndex
{
    mfLeft,
    mfRight,
    mfMid,
    mfBefore,
    mfAfter,
    mfLower,
    mfUpper,
    mfTrim,
    mfProper,
    mfLeftN,
    mfRightN,
    mfMidN
};

// Compares whole names, so "_left" does not match "_leftn". The name must already be in lower
// case, which NextToken sees to.
int FindMappingFunction(const QString& name)
{
    for (int i = 0; i < static_cast<int>(std::size(MappingFunctions)); ++i)
        if (name == QLatin1String(MappingFunctions[i].Name))
            return i;
    return -1;
}

// The class library's string-to-integer conversion: leading blanks, a
// sign, decimal digits or "$" / "0x" hexadecimal, nothing after them, in
// the 32-bit range.
bool MappingStrToInt(const QString& text, int& value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$'))
    {
        base = 16;
        ++i;
    }
    else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X')))
    {
        base = 16;
        i += 2;
    }
    // Refuses empty text, and also a sign or a hexadecimal prefix with no digit after it.
    if (i >= text.size())
        return false;
    int64_t result = 0;
    for (; i < text.size(); ++i)
    {
        // isDigit accepts the decimal digits of other scripts too, so the limit of 128 keeps the
        // subtraction of '0' valid.
        const int digit = text[i].isDigit() && text[i].unicode() < 128 ? text[i].unicode() - '0'
                          : base == 16 && text[i].toLower() >= QLatin1Char('a') && text[i].toLower() <= QLatin1Char('f')
                              ? text[i].toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return false;
        result = result * base + digit;
        // Stopping inside the loop keeps a long digit string from overflowing the 64-bit sum. The
        // limit is one above the largest int so that 2147483648 survives until the sign is
        // applied: -2147483648 is accepted, and the check after the loop refuses the positive
        // number.
        if (result > int64_t(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return false;
    value = static_cast<int>(result);
    return true;
}

// Keeps only ASCII digits, in their order: "+1 (555) 20" becomes "155520".
QString MappingDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

// count characters from the 1-based start (below 1 counts as 1).
QString MappingMid(const QString& text, int start, int count)
{
    // Qt's mid takes a negative length as "up to the end", so counts below 1 are answered here
    // with empty text.
    if (count < 1)
        return QString();
    // Raising the start does not shorten the count: start -5 with count 3 gives the first three
    // characters. Start 3 with count 2 on "abcdef" gives "cd".
    if (start < 1)
        start = 1;
    return text.mid(start - 1, count);
}

// The test for counts below 1 is needed because QString::left returns the whole string for a
// negative count. A count beyond the length also gives the whole text.
QString MappingLeft(const QString& text, int count)
{
    return count < 1 ? QString() : text.left(count);
}

QString MappingRight(const QString& text, int count)
{
    return count < 1 ? QString() : text.right(count);
}

// Upper-cases the first character and each one that follows a blank or one of the listed
// punctuation marks, and lower-cases the rest. Hyphens and apostrophes do not start a word: "ANN
// o'neil-smith" becomes "Ann O'neil-smith".
QString MappingProper(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool upper = true;
    for (const QChar c : text)
    {
        result.append(upper ? c.toUpper() : c.toLower());
        upper = c == QLatin1Char(' ') || c == QLatin1Char('!') || c == QLatin1Char(',') || c == QLatin1Char('.') ||
                c == QLatin1Char(':') || c == QLatin1Char(';');
    }
    return result;
}

// Strips blanks and control characters up to code 32 only; a no-break space stays, unlike with
// QString::trimmed. Text made only of such characters ends with begin equal to end and gives empty
// text.
QString MappingTrim(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// One argument from the front of the argument text; the text keeps what
// follows its comma (nothing when no comma ended it). Escapes inside
// brackets are kept for the nested expression; at the top level the
// escaped character is taken as it is, still escaped where the expression
// would otherwise read it as a reference or a call.
QString SplitMappingArgument(QStringView& rest)
{
    QString argument;
    int depth = 0;
    for (qsizetype i = 0; i < rest.size(); ++i)
    {
        const QChar c = rest[i];
        if (c == QLatin1Char('\\'))
        {
            if (i + 1 >= rest.size())
            {
                // A lone backslash at the end is dropped at the top level and kept inside
                // brackets.
                if (depth > 0)
                    argument.append(c);
                continue;
            }
            const QChar escaped = rest[++i];
            if (depth > 0 || escaped == QLatin1Char('<') || escaped == QLatin1Char('_') ||
                escaped == QLatin1Char('\\'))
                argument.append(c);
            argument.append(escaped);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0)
        {
            rest = rest.mid(i + 1);
            return argument;
        }
        argument.append(c);
    }
    // An empty remainder means either that no comma was found or that nothing followed it; the
    // caller treats both as no further argument.
    rest = QStringView();
    return argument;
}
} // namespace

// The base class gets its own copy of the message, so SetMessage later changes what Message()
// returns but not what().
EQVMappingError::EQVMappingError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message)
{
}

// ---- the interpreter -----------------------------------------------------------------------

bool TMappingInterpreter::NextToken(QStringView& remaining, TQVToken& token)
{
    // Callers reuse one token in a loop, so the values of the previous one, Function and Arguments
    // above all, are reset first.
    token = TQVToken();
    if (remaining.isEmpty())
        return false;
    QString literal;
    qsizetype i = 0;
    while (i < remaining.size())
    {
        const QChar c = remaining[i];
        if (c == QLatin1Char('\\'))
        {
            if (i + 1 < remaining.size())
                literal.append(remaining[i + 1]);
            // After a backslash at the very end this steps one past the text, which is why the
            // remainder below is cut only when i is still inside it.
            i += 2;
            continue;
        }
        if (c == QLatin1Char('<') || c == QLatin1Char('_'))
            break;
        literal.append(c);
        ++i;
    }
    // Tests the characters consumed, not the literal: a lone backslash yields an empty text token,
    // and the loop of the caller still moves on.
    if (i > 0)
    {
        token.Kind = TQVToken::tkText;
        token.Text = literal;
        remaining = i < remaining.size() ? remaining.mid(i) : QStringView();
        return true;
    }
    if (remaining[0] == QLatin1Char('<'))
    {
        // The name is taken raw up to the first ">", so a backslash has no special meaning inside
        // a field reference.
        const qsizetype close = remaining.indexOf(QLatin1Char('>'), 1);
        if (close < 0)
            throw EQVParserError(QCoreApplication::translate("MappingInterpreter", "Field closing bracket \">\" missing"));
        token.Kind = TQVToken::tkField;
        token.Text = remaining.mid(1, close - 1).toString();
        remaining = remaining.mid(close + 1);
        return true;
    }
    // Everything from "_" to the next "(" counts as the name, wherever that bracket is. "_foo
    // bar(x)" is therefore reported as the unsupported function "_foo bar".
    const qsizetype open = remaining.indexOf(QLatin1Char('('));
    if (open < 0)
        throw EQVParserError(QCoreApplication::translate("MappingInterpreter", "Function starting from symbol \"_\" has no arguments"));
    token.Kind = TQVToken::tkFunction;
    token.Text = remaining.left(open).toString().toLower();
    token.Function = FindMappingFunction(token.Text);
    if (token.Function < 0)
        throw EQVParserError(QCoreApplication::translate("MappingInterpreter", "Function %1 is not supported").arg(token.Text));
    // Finds the bracket that closes this call, counting nested ones. For "_left(_trim(<A>),2)x"
    // the arguments are "_trim(<A>),2" and "x" remains. A literal bracket that has no partner
    // needs a backslash, or the count goes wrong.
    int depth = 1;
    qsizetype j = open + 1;
    for (; j < remaining.size(); ++j)
    {
        const bool escaped = remaining[j - 1] == QLatin1Char('\\');
        if (remaining[j] == QLatin1Char('(') && !escaped)
            ++depth;
        else if (remaining[j] == QLatin1Char(')') && !escaped && --depth == 0)
            break;
    }
    if (j >= remaining.size())
        throw EQVParserError(QCoreApplication::translate("MappingInterpreter", "Closing bracket \")\" missing"));
    token.Arguments = remaining.mid(open + 1, j - open - 1).toString();
    remaining = remaining.mid(j + 1);
    return true;
}

QString TMappingInterpreter::Evaluate(const QString& expression) const
{
    return EvaluateView(expression);
}

// The view is advanced in place and copies no text, so the string behind it must live until the
// loop ends. Results are joined in token order with nothing between them.
QString TMappingInterpreter::EvaluateView(QStringView expression) const
{
    QString result;
    TQVToken token;
    while (NextToken(expression, token))
    {
        switch (token.Kind)
        {
        case TQVToken::tkText: result += token.Text; break;
        case TQVToken::tkField: result += FieldValue(token.Text); break;
        case TQVToken::tkFunction: result += CallFunction(token); break;
        }
    }
    return result;
}

// With duplicate names the first match wins. A record with fewer values than there are names gives
// empty text; only an unknown name is an error.
QString TMappingInterpreter::FieldValue(const QString& name) const
{
    for (qsizetype i = 0; i < FFieldNames.size(); ++i)
        if (FFieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i < FValues.size() ? FValues[i] : QString();
    throw EQVMappingError(QCoreApplication::translate("MappingInterpreter", "Field \"%1\" does not exist in Data Source").arg(name));
}

QString TMappingInterpreter::CallFunction(const TQVToken& token) const
{
    const TMappingFunction& function = MappingFunctions[token.Function];
    if (function.Shape == mfsWhole)
    {
        // Commas need no escape here, since the argument text is never split: "_upper(a,b)" gives
        // "A,B". Errors from the argument pass through unchanged.
        const QString value = Evaluate(token.Arguments);
        switch (token.Function)
        {
        case mfLower: return value.toLower();
        case mfUpper: return value.toUpper();
        case mfTrim: return MappingTrim(value);
        default: return MappingProper(value);
        }
    }
    const QString wrongSyntax = QCoreApplication::translate("MappingInterpreter", "Wrong function syntax. ");
    try
    {
        const int count = function.Shape == mfsText3 ? 3 : 2;
        QStringView rest(token.Arguments);
        QString arguments[3];
        for (int i = 0; i < count; ++i)
        {
            // The first argument may be empty, but a later one must have some text left, so
            // "_left(abc)" and "_left(abc,)" both end here.
            if (i > 0 && rest.isEmpty())
                throw EQVParserError(wrongSyntax + MappingText(function.Arity));
            arguments[i] = Evaluate(SplitMappingArgument(rest));
        }
        if (!rest.isEmpty())
            throw EQVParserError(wrongSyntax + MappingText(function.Arity));
        // Numbers are checked after evaluation, so a count may itself come from a field or a
        // nested call. Argument i lands in numbers[i - 1].
        int numbers[2] = {0, 0};
        if (function.Numeric)
            for (int i = 1; i < count; ++i)
                if (!MappingStrToInt(arguments[i], numbers[i - 1]))
                    throw EQVParserError(MappingText(function.NotInteger));
        const QString& text = arguments[0];
        switch (token.Function)
        {
        case mfLeft: return MappingLeft(text, numbers[0]);
        case mfRight: return MappingRight(text, numbers[0]);
        case mfMid: return MappingMid(text, numbers[0], numbers[1]);
        case mfBefore:
        {
            // indexOf finds an empty delimiter at position 0, so it is treated as not found
            // instead. The search is case-sensitive and takes the first match. Without a match
            // _before gives the whole text and _after gives nothing; with "a@b" and "@" they give
            // "a" and "b".
            const qsizetype at = arguments[1].isEmpty() ? -1 : text.indexOf(arguments[1]);
            return at < 0 ? text : text.left(at);
        }
        case mfAfter:
        {
            const qsizetype at = arguments[1].isEmpty() ? -1 : text.indexOf(arguments[1]);
            return at < 0 ? QString() : text.mid(at + arguments[1].size());
        }
        case mfLeftN: return MappingLeft(MappingDigits(text), numbers[0]);
        case mfRightN: return MappingRight(MappingDigits(text), numbers[0]);
        default: return MappingMid(MappingDigits(text), numbers[0], numbers[1]);
        }
    }
    catch (const EQVParserError&)
    {
        // Keeps the more exact message of a nested call or of the checks above, which the general
        // handler below would replace.
        throw;
    }
    catch (const std::exception&)
    {
        // A missing field inside an argument arrives here as a plain EQVMappingError and leaves as
        // a syntax error with the usage text. AutoMap therefore keeps such an expression, while it
        // clears one that names the missing field directly or through _lower, _upper, _trim or
        // _proper.
        throw EQVParserError(MappingText(function.Usage));
    }
}

// ---- the environment -----------------------------------------------------------------------

TMappingEnv::TMappingEnv(const QStringList& propertyNames) : PropertyNames(propertyNames)
{
    // Expressions runs parallel to PropertyNames: the same index means the same property, so both
    // lists must change together.
    for (qsizetype i = 0; i < PropertyNames.size(); ++i)
        Expressions.append(QString());
}

// The interpreter is left alone and keeps its last names and values until they are set again.
void TMappingEnv::Clear()
{
    PropertyNames.clear();
    Expressions.clear();
    SourceFieldNames.clear();
}

// Using the names as values gives each known field some text, so expressions can be tried without
// a record.
void TMappingEnv::DryRun()
{
    Interpreter.SetFieldNames(SourceFieldNames);
    Interpreter.SetValues(SourceFieldNames);
}

void TMappingEnv::AutoMap()
{
    DryRun();
    for (QString& expression : Expressions)
    {
        // The evaluation is run only for its exceptions. EQVParserError derives from
        // EQVMappingError, so its handler must come first; otherwise expressions with syntax
        // errors would be cleared as well.
        try
        {
            (void)Interpreter.Evaluate(expression);
        }
        catch (const EQVParserError&)
        {
        }
        catch (const EQVMappingError&)
        {
            expression.clear();
        }
    }
    // Runs after the clearing above, so a property that has just lost its expression can be
    // matched again at once. An expression that is still filled is not replaced.
    for (qsizetype i = 0; i < PropertyNames.size() && i < Expressions.size(); ++i)
        if (Expressions[i].isEmpty() && SourceFieldNames.contains(PropertyNames[i], Qt::CaseInsensitive))
            Expressions[i] = FieldReference(PropertyNames[i]);
}

void TMappingEnv::Validate()
{
    DryRun();
    for (const QString& expression : Expressions)
    {
        try
        {
            (void)Interpreter.Evaluate(expression);
        }
        catch (EQVMappingError& error)
        {
            // The two-argument form of arg fills both places in one pass, so a "%2" typed in the
            // expression is not taken for a placeholder.
            error.SetMessage(QCoreApplication::translate("MappingInterpreter", "Syntax error in the source expression\r\nfor \"%1\" : %2")
                                 .arg(expression, error.Message()));
            // Rethrows the same object, so the new message is kept and a syntax error still
            // arrives as EQVParserError.
            throw;
        }
    }
}

// Also true when there are no expressions at all, as after Clear.
bool TMappingEnv::IsEmpty() const
{
    for (const QString& expression : Expressions)
        if (!expression.isEmpty())
            return false;
    return true;
}

// For "<A>bc" a drop on the field leaves "bc", so the position is 5 - 2 + 1 = 4; a drop beyond the
// end gives 6. An empty expression gives 1.
int TMappingEnv::InsertPositionAt(const QString& expression, int x, const QFontMetrics& metrics)
{
    const int whole = metrics.horizontalAdvance(expression);
    QStringView remaining(expression);
    TQVToken token;
    while (TMappingInterpreter::NextToken(remaining, token))
    {
        if (remaining.isEmpty())
            break;
        // The right edge of the current token is the full width less the width of what follows.
        // The first token whose edge reaches x is the one under the pointer.
        if (whole - metrics.horizontalAdvance(remaining.toString()) >= x)
            break;
    }
    return static_cast<int>(expression.size() - remaining.size()) + 1;
}

// The name is inserted as it is, without escapes, because NextToken reads field names raw.
QString TMappingEnv::FieldReference(const QString& name)
{
    return QStringLiteral("<%1>").arg(name);
}
