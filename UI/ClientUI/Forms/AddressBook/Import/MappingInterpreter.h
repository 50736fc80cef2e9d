#pragma once

// The mapping language of the address-book import: an expression turns the
// fields of one source record into the text of one property. It mixes
// literal text, field references "<Name>" (the field's value in the
// current record, names compared without regard to case) and calls of
// twelve text functions, "_left(<Phone>,4)". A backslash makes the next
// character literal; an unescaped "_" always starts a function call.
//
// Functions: _left, _right, _mid, _before, _after, _leftn, _rightn, _midn
// take arguments separated by commas (each an expression of its own);
// _lower, _upper, _trim, _proper take their whole argument text as one
// expression. Positions count from 1; the ...n functions count digits only.
//
// TMappingEnv holds one expression per importable property beside the
// source's field names. User-interface thread, or the import worker while
// it runs (each with its own interpreter state).

#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>

class QFontMetrics;

// A mapping that cannot be evaluated (a field the source does not have).
class EQVMappingError : public std::runtime_error
{
public:
    explicit EQVMappingError(const QString& message);
    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message) { FMessage = message; }

private:
    QString FMessage;
};

// A syntax error of an expression.
class EQVParserError final : public EQVMappingError
{
public:
    using EQVMappingError::EQVMappingError;
};

// One lexical item of an expression.
struct TQVToken
{
    enum TKind : int
    {
        tkText = 0,
        tkFunction = 1,
        tkField = 2
    };
    // Literal text, the lower-cased function name or the field name.
    QString Text;
    // A function's argument text, escapes kept.
    QString Arguments;
    // The function's index in the table of twelve; -1 for other kinds.
    int Function = -1;
    TKind Kind = tkText;
};

class TMappingInterpreter final
{
public:
    void SetFieldNames(const QStringList& names) { FFieldNames = names; }
    void SetValues(const QStringList& values) { FValues = values; }
    const QStringList& FieldNames() const { return FFieldNames; }

    // Empty text for an empty expression. EQVParserError for a syntax
    // error, EQVMappingError for a field the source does not have.
    QString Evaluate(const QString& expression) const;

    // The first token of the text, which then holds what follows it; false
    // when nothing remains. Syntax errors raise EQVParserError.
    static bool NextToken(QStringView& remaining, TQVToken& token);

private:
    QString EvaluateView(QStringView expression) const;
    QString FieldValue(const QString& name) const;
    QString CallFunction(const TQVToken& token) const;

    QStringList FFieldNames;
    QStringList FValues;
};

class TMappingEnv final
{
public:
    // One empty expression per property.
    explicit TMappingEnv(const QStringList& propertyNames = {});

    void Clear();
    // With the source fields as both names and values, expressions that
    // name missing fields are emptied (syntax errors stay); then a property
    // without an expression named like a field gets that field.
    void AutoMap();
    // The same dry run; the first failing expression raises its error with
    // the message "Syntax error in the source expression\r\nfor \"%s\" : %s".
    void Validate();
    // The 1-based character position at which a field dropped at pixel
    // offset x of the expression's cell is inserted: after the token under
    // x, or after the end. Syntax errors raise EQVParserError.
    static int InsertPositionAt(const QString& expression, int x, const QFontMetrics& metrics);
    // "<" + name + ">".
    static QString FieldReference(const QString& name);

    // Every expression is empty.
    bool IsEmpty() const;

    QStringList PropertyNames;
    QStringList Expressions;
    QStringList SourceFieldNames;
    TMappingInterpreter Interpreter;

private:
    void DryRun();
};
