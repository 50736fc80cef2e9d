#include "MappingInterpreter.h"

#include "QtTestApplication.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <ostream>

namespace
{
enum class TMappingOutcome
{
    Value,
    ParserError,
    MappingError // an EQVMappingError that is not a parser error
};

struct TMappingCase
{
    const char* Name;
    QString Expression;
    TMappingOutcome Outcome;
    // The value, or the error's message.
    QString Expected;
};

void PrintTo(const TMappingCase& c, std::ostream* out)
{
    *out << c.Name << ": " << c.Expression.toStdString();
}

const QStringList MappingCaseFields = {"Phone", "First", "A", "B", "Name", "Count"};
const QStringList MappingCaseValues = {"555-0100", "john", "x", "y", "mary-ann o'neil", "2"};

class MappingInterpreterEvaluates : public testing::TestWithParam<TMappingCase>
{
};

TEST_P(MappingInterpreterEvaluates, TheExpression)
{
    EnsureTestApplication();
    const TMappingCase& c = GetParam();
    TMappingInterpreter interpreter;
    interpreter.SetFieldNames(MappingCaseFields);
    interpreter.SetValues(MappingCaseValues);
    switch (c.Outcome)
    {
    case TMappingOutcome::Value: EXPECT_EQ(interpreter.Evaluate(c.Expression), c.Expected); break;
    case TMappingOutcome::ParserError:
        try
        {
            (void)interpreter.Evaluate(c.Expression);
            ADD_FAILURE() << "no error";
        }
        catch (const EQVParserError& error)
        {
            EXPECT_EQ(error.Message(), c.Expected);
        }
        break;
    case TMappingOutcome::MappingError:
        try
        {
            (void)interpreter.Evaluate(c.Expression);
            ADD_FAILURE() << "no error";
        }
        catch (const EQVParserError& error)
        {
            ADD_FAILURE() << "a parser error: " << error.Message().toStdString();
        }
        catch (const EQVMappingError& error)
        {
            EXPECT_EQ(error.Message(), c.Expected);
        }
        break;
    }
}

constexpr auto V = TMappingOutcome::Value;
constexpr auto P = TMappingOutcome::ParserError;
constexpr auto M = TMappingOutcome::MappingError;
const QString WrongSyntax = QStringLiteral("Wrong function syntax. ");

INSTANTIATE_TEST_SUITE_P(
    MappingTable, MappingInterpreterEvaluates,
    testing::Values(
        TMappingCase{"Empty", "", V, ""},
        TMappingCase{"LiteralAndFields", "Tel: <phone> (<First>)", V, "Tel: 555-0100 (john)"},
        TMappingCase{"Left", "_left(<Phone>,4)", V, "555-"},
        TMappingCase{"LeftN", "_leftn(<Phone>,4)", V, "5550"},
        TMappingCase{"RightN", "_rightn(<Phone>,4)", V, "0100"},
        TMappingCase{"MidN", "_midn(<Phone>,2,3)", V, "550"},
        TMappingCase{"RightPastTheLength", "_right(abc,5)", V, "abc"},
        TMappingCase{"RightOfZero", "_right(abc,0)", V, ""},
        TMappingCase{"MidFromZero", "_mid(abcdef,0,2)", V, "ab"},
        TMappingCase{"MidInside", "_mid(abcdef,3,2)", V, "cd"},
        TMappingCase{"LeftOfMinusOne", "_left(abc,-1)", V, ""},
        TMappingCase{"LeftOfHexadecimal", "_left(abcdef,$3)", V, "abc"},
        TMappingCase{"NumberFromAField", "_left(abc,<Count>)", V, "ab"},
        TMappingCase{"Before", "_before(john-smith,-)", V, "john"},
        TMappingCase{"After", "_after(john-smith,-)", V, "smith"},
        TMappingCase{"AfterMissingDelimiter", "_after(john,-)", V, ""},
        TMappingCase{"BeforeMissingDelimiter", "_before(john,-)", V, "john"},
        TMappingCase{"BeforeEscapedComma", "_before(a\\,b,\\,)", V, "a"},
        TMappingCase{"Proper", "_proper(<Name>)", V, "Mary-ann O'neil"},
        TMappingCase{"ProperAfterDots", "_proper(a.b c)", V, "A.B C"},
        TMappingCase{"Trim", "[_trim(  <A>  )]", V, "[x]"},
        TMappingCase{"Lower", "_LOWER(AbC)", V, "abc"},
        TMappingCase{"UpperDoesNotSplit", "_upper(<A>, <B>)", V, "X, Y"},
        TMappingCase{"Nested", "_upper(_left(<First>,1))", V, "J"},
        TMappingCase{"NestedInAnArgument", "_left(_upper(<First>),2)", V, "JO"},
        TMappingCase{"EscapedField", "\\<not a field\\>", V, "<not a field>"},
        TMappingCase{"EscapedUnderscore", "\\_x", V, "_x"},
        TMappingCase{"EscapedUnderscoreInAName", "john\\_smith", V, "john_smith"},
        TMappingCase{"TrailingBackslashDropped", "ab\\", V, "ab"},
        TMappingCase{"UnderscoreStartsAFunction", "john_smith", P,
                     "Function starting from symbol \"_\" has no arguments"},
        TMappingCase{"LeftWithoutBracket", "_left", P, "Function starting from symbol \"_\" has no arguments"},
        TMappingCase{"NotSupported", "_foo(x)", P, "Function _foo is not supported"},
        TMappingCase{"NotSupportedLowerCased", "_FOO(x)", P, "Function _foo is not supported"},
        TMappingCase{"ClosingBracketMissing", "_left(<A>,2", P, "Closing bracket \")\" missing"},
        TMappingCase{"FieldBracketMissing", "<Phone", P, "Field closing bracket \">\" missing"},
        TMappingCase{"NotAnInteger", "_left(<Phone>,x)", P,
                     "Wrong function syntax. Second argument of _Left must be Integer"},
        TMappingCase{"MidNotAnInteger", "_mid(<Phone>,1,x)", P,
                     "Wrong function syntax. Second and third arguments of _Mid must be Integer"},
        TMappingCase{"MidNNotAnInteger", "_midn(<Phone>,y,1)", P,
                     "Wrong function syntax. Second and third arguments of _MidN must be Integer"},
        TMappingCase{"RightNNotAnInteger", "_rightn(<Phone>,1.5)", P,
                     "Wrong function syntax. Second argument of _RightN must be Integer"},
        TMappingCase{"TooFewArguments", "_left(<Phone>)", P, WrongSyntax + "Function _Left takes 2 arguments"},
        TMappingCase{"TooManyArguments", "_left(<Phone>,1,2)", P, WrongSyntax + "Function _Left takes 2 arguments"},
        TMappingCase{"MidTooFew", "_mid(abc,1)", P, WrongSyntax + "Function _Mid takes 3 arguments"},
        TMappingCase{"AfterTooMany", "_after(a,b,c)", P, WrongSyntax + "Function _After takes 2 arguments"},
        TMappingCase{"MissingFieldInAnArgument", "_left(<Nope>,1)", P,
                     "Wrong function syntax. Must be: _Left(text,num_chars)"},
        TMappingCase{"MissingFieldInMidN", "_midn(<Nope>,1,1)", P,
                     "Wrong function syntax. Must be: _MidN(text,start_num,num_digits)"},
        TMappingCase{"MissingFieldInBefore", "_before(<Nope>,-)", P,
                     "Wrong function syntax. Must be: _Before(text,delim_text)"},
        TMappingCase{"SyntaxErrorInAnArgumentPassesThrough", "_left(_foo(1),1)", P, "Function _foo is not supported"},
        TMappingCase{"MissingFieldInUpperPassesThrough", "_upper(<Nope>)", M,
                     "Field \"Nope\" does not exist in Data Source"},
        TMappingCase{"MissingField", "<Nope>", M, "Field \"Nope\" does not exist in Data Source"}),
    [](const testing::TestParamInfo<TMappingCase>& info) { return std::string(info.param.Name); });

TEST(MappingEnv, AutoMapEmptiesMissingFieldsKeepsSyntaxErrorsAndMapsNamesakes)
{
    TMappingEnv env({"First", "Last", "Company", "E-mail", "Mobile"});
    env.SourceFieldNames = {"first", "Surname", "Mail"};
    env.Expressions = {"", "<Surname>", "<Organization>", "_left(<Mail>", ""};
    env.AutoMap();
    EXPECT_EQ(env.Expressions, (QStringList{"<First>", "<Surname>", "", "_left(<Mail>", ""}));
}

TEST(MappingEnv, ValidateNamesTheExpressionInTheMessage)
{
    EnsureTestApplication();
    TMappingEnv env({"First", "Last"});
    env.SourceFieldNames = {"Given", "N"};
    env.Expressions = {"<Given>", "_left(<Given>,<N>)"};
    try
    {
        env.Validate();
        ADD_FAILURE() << "no error";
    }
    catch (const EQVParserError& error)
    {
        // The dry run gives each field its own name: "N" is no number.
        EXPECT_EQ(error.Message(), "Syntax error in the source expression\r\nfor \"_left(<Given>,<N>)\" : "
                                   "Wrong function syntax. Second argument of _Left must be Integer");
    }
    env.Expressions = {"<Given>", "<Gone>"};
    try
    {
        env.Validate();
        ADD_FAILURE() << "no error";
    }
    catch (const EQVParserError&)
    {
        ADD_FAILURE() << "a missing field is no syntax error";
    }
    catch (const EQVMappingError& error)
    {
        EXPECT_EQ(error.Message(), "Syntax error in the source expression\r\nfor \"<Gone>\" : "
                                   "Field \"Gone\" does not exist in Data Source");
    }
    env.Expressions = {"<Given>", "_upper(<N>)"};
    EXPECT_NO_THROW(env.Validate());
    EXPECT_FALSE(env.IsEmpty());
    env.Expressions = {"", ""};
    EXPECT_TRUE(env.IsEmpty());
}

TEST(MappingEnv, InsertPositionIsAfterTheTokenUnderThePointer)
{
    EnsureTestApplication();
    const QFontMetrics metrics{QFont()};
    const QString expression = QStringLiteral("<First> <Last>");
    // Tokens: "<First>", " ", "<Last>".
    EXPECT_EQ(TMappingEnv::InsertPositionAt(expression, 0, metrics), 8);
    EXPECT_EQ(TMappingEnv::InsertPositionAt(expression, metrics.horizontalAdvance("<Fi"), metrics), 8);
    EXPECT_EQ(TMappingEnv::InsertPositionAt(expression, metrics.horizontalAdvance("<First>") + 1, metrics), 9);
    EXPECT_EQ(TMappingEnv::InsertPositionAt(expression, metrics.horizontalAdvance("<First> <La"), metrics), 15);
    EXPECT_EQ(TMappingEnv::InsertPositionAt(expression, 10000, metrics), 15);
    EXPECT_EQ(TMappingEnv::InsertPositionAt(QString(), 5, metrics), 1);
    EXPECT_THROW(TMappingEnv::InsertPositionAt(QStringLiteral("a<b"), 100, metrics), EQVParserError);
    EXPECT_EQ(TMappingEnv::FieldReference(QStringLiteral("Work Phone")), QStringLiteral("<Work Phone>"));
}
} // namespace
