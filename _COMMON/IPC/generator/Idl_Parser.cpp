/*
 * Turns the text of one interface description into an Idl_File by recursive descent. parse_idl
 * tokenizes the whole text, then Parser walks the tokens once from front to back: parse() takes
 * imports, namespaces and declarations, and a declaration function reads its header, loops over
 * the rows of its body and hands the finished object to file_. They share the read position pos_,
 * so a function must leave it just behind what it has read. The first error throws Idl_Error and
 * no model is returned. References to other types and interfaces stay text here, with their
 * pointers null.
 */
#include "Idl_Parser.h"

#include "Idl_Error.h"
#include "Idl_Lexer.h"

#include <map>
#include <set>

namespace qvidl
{

namespace
{

// Words that expect_name refuses. Only names being declared are checked: a type name in a field is
// read without this test, which is why the wire types 'char' and 'bool' can be written although
// both words are in the set.
const std::set<std::string>& cpp_keywords()
{
    static const std::set<std::string> words = {"alignas",      "alignof",
                                                "and",          "asm",
                                                "auto",         "bool",
                                                "break",        "case",
                                                "catch",        "char",
                                                "class",        "const",
                                                "constexpr",    "continue",
                                                "default",      "delete",
                                                "do",           "double",
                                                "else",         "enum",
                                                "explicit",     "export",
                                                "extern",       "false",
                                                "float",        "for",
                                                "friend",       "goto",
                                                "if",           "inline",
                                                "int",          "long",
                                                "mutable",      "namespace",
                                                "new",          "not",
                                                "operator",     "or",
                                                "private",      "protected",
                                                "public",       "register",
                                                "return",       "short",
                                                "signed",       "sizeof",
                                                "static",       "struct",
                                                "switch",       "template",
                                                "this",         "throw",
                                                "true",         "try",
                                                "typedef",      "typename",
                                                "union",        "unsigned",
                                                "using",        "virtual",
                                                "void",         "volatile",
                                                "while",        "xor",
                                                "concept",      "requires",
                                                "nullptr",      "char8_t",
                                                "co_await",     "co_return",
                                                "co_yield",     "decltype",
                                                "noexcept",     "static_assert",
                                                "thread_local", "wchar_t"};
    return words;
}

// Holds the tokens and one position in them, and serves for one file: parse() moves file_ out and
// leaves the position at the end. References from peek() and next() point into tokens_, which does
// not change after construction, so they stay valid while the parser lives. Keywords are ordinary
// identifiers recognised by their text where the grammar expects them, so a field may be called
// 'record' or 'hash'.
class Parser
{
public:
    Parser(const std::string& path, std::vector<Idl_Token> tokens)
        : path_(path), tokens_(std::move(tokens))
    {
    }

    std::unique_ptr<Idl_File> parse()
    {
        file_ = std::make_unique<Idl_File>();
        file_->path = path_;
        // The base name runs from behind the last '/' to the first '.', so "idl/IPC_SC.idl" gives
        // "IPC_SC" and "a.b.idl" gives "a".
        std::string base = path_;
        auto slash = base.find_last_of('/');
        if (slash != std::string::npos)
            base = base.substr(slash + 1);
        auto dot = base.find('.');
        if (dot != std::string::npos)
            base = base.substr(0, dot);
        file_->base_name = base;

        while (true)
        {
            // Skipping first lets the End test below succeed when the text closes with empty
            // lines.
            skip_newlines();
            if (peek().kind == Token_Kind::End)
                break;
            if (is_word("import"))
            {
                // The location is taken before the word is consumed, so it names the import's own
                // line. The import is only recorded, not opened, and may stand between
                // declarations.
                Idl_Location location = here();
                next();
                const Idl_Token& name =
                    expect_kind(Token_Kind::String, "a file name in double quotes");
                file_->imports.emplace_back(name.text, location);
                end_row();
                continue;
            }
            if (is_word("namespace"))
            {
                parse_namespace();
                continue;
            }
            // The empty string stands for the global namespace.
            parse_declaration("");
        }
        // file_ is a member, so it is not moved on return by itself, and a unique_ptr cannot be
        // copied.
        return std::move(file_);
    }

private:
    // ---- token access
    const Idl_Token& peek(std::size_t ahead = 0) const
    {
        // Looking beyond the end yields the last token again, so peek(1) is valid at any position.
        // The token list must not be empty, and the loops here rely on its last token being End.
        std::size_t i = pos_ + ahead;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    // Stays on the last token instead of running past it: with 5 tokens and pos_ at 4, it returns
    // tokens_[4] and pos_ remains 4.
    const Idl_Token& next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    Idl_Location here() const { return {path_, peek().line}; }
    bool is_word(const char* word) const
    {
        return peek().kind == Token_Kind::Identifier && peek().text == word;
    }
    // Compares the whole text of one token, so '::' and '->' have to arrive from the lexer as
    // single tokens.
    bool is_punct(const char* p) const
    {
        return peek().kind == Token_Kind::Punct && peek().text == p;
    }

    // Reports the line of the token not yet consumed. Where the faulty token has already been
    // read, the callers save its location beforehand and throw Idl_Error themselves.
    [[noreturn]] void fail(const std::string& text) const { throw Idl_Error(here(), text); }
    [[noreturn]] void fail_expected(const std::string& what) const
    {
        const Idl_Token& t = peek();
        std::string found = t.kind == Token_Kind::Newline ? "end of line"
                            : t.kind == Token_Kind::End   ? "end of file"
                                                          : "'" + t.text + "'";
        fail("expected " + what + ", found " + found);
    }

    // Consumes the token only when its kind fits, so the error message still finds the offending
    // token as the current one. The other expect functions build on this order.
    const Idl_Token& expect_kind(Token_Kind kind, const std::string& what)
    {
        if (peek().kind != kind)
            fail_expected(what);
        return next();
    }
    void expect_punct(const char* p)
    {
        if (!is_punct(p))
            fail_expected(std::string("'") + p + "'");
        next();
    }
    void expect_word(const char* w)
    {
        if (!is_word(w))
            fail_expected(std::string("'") + w + "'");
        next();
    }
    std::string expect_identifier(const std::string& what)
    {
        const Idl_Token& t = expect_kind(Token_Kind::Identifier, what);
        return t.text;
    }
    std::string expect_name(const std::string& what)
    {
        // Saved first, because after expect_identifier the current token is the one behind the
        // name.
        Idl_Location location = here();
        std::string name = expect_identifier(what);
        if (cpp_keywords().count(name))
            throw Idl_Error(location, "'" + name + "' is a C++ keyword and cannot be a name");
        return name;
    }
    std::int64_t expect_integer(const std::string& what)
    {
        return expect_kind(Token_Kind::Integer, what).value;
    }
    // Accepts low..4294967295 and tests the 64-bit value before narrowing it. Without the test, -1
    // would turn into 4294967295 and 4294967296 into 0.
    std::uint32_t expect_unsigned(const std::string& what, std::uint32_t low = 0)
    {
        Idl_Location location = here();
        std::int64_t v = expect_integer(what);
        if (v < low || v > 0xFFFFFFFFll)
            throw Idl_Error(location,
                            what + " must lie in " + std::to_string(low) + "..4294967295");
        return static_cast<std::uint32_t>(v);
    }
    // Treats a lone ';' like an empty line. A ',' is not skipped here; it can only end a row that
    // has content.
    void skip_newlines()
    {
        while (peek().kind == Token_Kind::Newline || is_punct(";"))
            next();
    }
    // A row ends at a line end, a ';' or ',', or just before the closing brace.
    void end_row()
    {
        // In "{ A = 1, B = 2 }" the ',' is consumed as the end of the first row, while the second
        // row ends before the '}' without consuming it.
        if (peek().kind == Token_Kind::Newline || is_punct(";") || is_punct(","))
        {
            next();
            return;
        }
        // The brace is left for the loop around the rows, which needs it to see that the body is
        // over. The end of the text passes as well; inside a body that loop then reports the
        // missing brace with the line where the body began.
        if (is_punct("}") || peek().kind == Token_Kind::End)
            return;
        fail_expected("end of line");
    }

    // ---- structure
    void parse_namespace()
    {
        // Steps over the word 'namespace', which the caller has only looked at.
        next();
        Idl_Location location = here();
        std::string ns = expect_name("a namespace name");
        if (!current_ns_.empty())
            throw Idl_Error(location, "namespaces do not nest");
        // Newlines are not skipped before an opening brace, here or in the other bodies, so it has
        // to stand on the line of its header.
        expect_punct("{");
        current_ns_ = ns;
        while (true)
        {
            skip_newlines();
            if (is_punct("}"))
            {
                next();
                break;
            }
            if (peek().kind == Token_Kind::End)
                throw Idl_Error(location, "namespace '" + ns + "' is not closed");
            parse_declaration(ns);
        }
        // Further declarations are global again until another namespace opens. The same namespace
        // may be opened more than once in a file.
        current_ns_.clear();
        end_row();
    }

    // Chooses by the current word without consuming it, so the function called still finds it and
    // can take the declaration's location from it.
    void parse_declaration(const std::string& ns)
    {
        if (is_word("enum"))
            parse_enum(ns);
        else if (is_word("record"))
            parse_record(ns);
        else if (is_word("union"))
            parse_union(ns);
        else if (is_word("interface"))
            parse_interface(ns);
        else if (is_word("module"))
            parse_module(ns);
        else
            fail_expected(
                "'enum', 'record', 'union', 'interface', 'module', 'namespace' or 'import'");
    }

    // True once the closing brace of a body opened at `start` is read.
    bool body_closed(const Idl_Location& start, const std::string& what)
    {
        // On false the position is at the first token of the next row; on true it is behind the
        // brace and its row end. Callers use this as their loop condition and must not call
        // end_row again for the closing brace.
        skip_newlines();
        if (is_punct("}"))
        {
            next();
            end_row();
            return true;
        }
        // Reports the place where the body began, which helps more than the end of the file, where
        // the missing brace is noticed.
        if (peek().kind == Token_Kind::End)
            throw Idl_Error(start, what + " is not closed");
        return false;
    }

    void add_decl(std::unique_ptr<Idl_Decl> decl) { file_->decls.push_back(std::move(decl)); }

    // Reads rows of the form "name = value". The value must be written out, as there is no
    // counting on from the previous item. Names are unique within the enum, while two items may
    // carry the same value.
    void parse_enum(const std::string& ns)
    {
        auto decl = std::make_unique<Idl_Decl>();
        decl->kind = Decl_Kind::Enum;
        decl->location = here();
        next();
        decl->ns = ns;
        decl->name = expect_name("an enum name");
        expect_punct("{");
        const std::string what = "enum '" + decl->name + "'";
        std::map<std::string, int> names;
        while (!body_closed(decl->location, what))
        {
            Idl_Enum_Item item;
            item.location = here();
            item.name = expect_name("an enum item name");
            expect_punct("=");
            Idl_Location value_location = here();
            std::int64_t v = expect_integer("the item's value");
            // Keeps values within a signed 32-bit integer: -2147483648 passes and 2147483648 is
            // refused.
            if (v < -2147483648ll || v > 2147483647ll)
                throw Idl_Error(value_location,
                                "enum value " + std::to_string(v) + " does not fit a signed unit");
            item.value = v;
            // emplace leaves an existing entry alone, so on a duplicate it->second is the line of
            // the first use. The other duplicate checks in this class work the same way.
            auto [it, fresh] = names.emplace(item.name, item.location.line);
            if (!fresh)
                throw Idl_Error(item.location, "duplicate item '" + item.name + "' in enum '" +
                                                   decl->name + "' (first at line " +
                                                   std::to_string(it->second) + ")");
            decl->items.push_back(item);
            end_row();
        }
        add_decl(std::move(decl));
    }

    // Reads the words between the name and the '{' in any order, stopping at the first token that
    // is no identifier. The caller must have set decl.kind, since it decides which words are
    // allowed. For a union, 'setter' switches on constructor too, so setter is never set without
    // it.
    void parse_record_attributes(Idl_Decl& decl)
    {
        const bool is_union = decl.kind == Decl_Kind::Union;
        while (peek().kind == Token_Kind::Identifier)
        {
            if (is_word("local"))
                decl.local = true;
            else if (is_word("noprint"))
                decl.noprint = true;
            else if (is_union && is_word("constructor"))
                decl.constructor = true;
            else if (is_union && is_word("setter"))
                decl.setter = decl.constructor = true;
            else if (!is_union && (is_word("constructor") || is_word("setter")))
                fail("'" + peek().text + "' is an attribute of unions only");
            else
                fail("unknown attribute '" + peek().text + "' (known: local, noprint" +
                     (is_union ? ", constructor, setter)" : ")"));
            next();
        }
    }

    // Reads a name, a type, an optional "= value" and an optional 'secret', in this order. The
    // names map belongs to the caller and gathers the names of one body with their lines. The row
    // end is left to the caller, because a discriminant row has one more word to come.
    Idl_Field parse_field_row(const std::string& owner, std::map<std::string, int>& names)
    {
        Idl_Field field;
        field.location = here();
        field.name = expect_name("a field name");
        field.type = parse_type();
        if (is_punct("="))
        {
            next();
            field.initial = expect_integer("the field's initial value");
        }
        // Any word other than 'secret' is left unread; this is how 'discriminant' gets back to
        // parse_union.
        while (peek().kind == Token_Kind::Identifier && peek().text == "secret")
        {
            field.secret = true;
            next();
        }
        auto [it, fresh] = names.emplace(field.name, field.location.line);
        if (!fresh)
            throw Idl_Error(field.location, "duplicate field '" + field.name + "' in '" + owner +
                                                "' (first at line " + std::to_string(it->second) +
                                                ")");
        return field;
    }

    // Builds the record aside and adds it to the file only when its body is closed and holds at
    // least one field.
    void parse_record(const std::string& ns)
    {
        auto decl = std::make_unique<Idl_Decl>();
        decl->kind = Decl_Kind::Record;
        decl->location = here();
        next();
        decl->ns = ns;
        decl->name = expect_name("a record name");
        parse_record_attributes(*decl);
        expect_punct("{");
        const std::string what = "record '" + decl->name + "'";
        std::map<std::string, int> names;
        while (!body_closed(decl->location, what))
        {
            decl->fields.push_back(parse_field_row(decl->name, names));
            end_row();
        }
        if (decl->fields.empty())
            throw Idl_Error(decl->location, "record '" + decl->name + "' has no fields");
        add_decl(std::move(decl));
    }

    // Expects a discriminant row such as "kind i32 discriminant", then arms such as "case 1, 2:
    // label str<64>" or "case 3: no arm". The discriminant and the named arms share one names map,
    // so an arm cannot take the discriminant's name. At least one arm is required, and an empty
    // one is enough.
    void parse_union(const std::string& ns)
    {
        auto decl = std::make_unique<Idl_Decl>();
        decl->kind = Decl_Kind::Union;
        decl->location = here();
        next();
        decl->ns = ns;
        decl->name = expect_name("a union name");
        parse_record_attributes(*decl);
        expect_punct("{");
        const std::string what = "union '" + decl->name + "'";
        std::map<std::string, int> names;
        bool have_discriminant = false;
        // Records made from arms with several fields wait here until the union is complete.
        std::vector<std::unique_ptr<Idl_Decl>> synthetic;
        while (!body_closed(decl->location, what))
        {
            if (is_word("case"))
            {
                if (!have_discriminant)
                    fail("the first row of union '" + decl->name +
                         "' must be its discriminant field");
                Idl_Arm arm;
                arm.location = here();
                next();
                // values and item_names grow together, so the same index in both describes one
                // case value. "case 1(A), B, 3:" gives the values 1, 0, 3 and the names "A", "=B"
                // and an empty string.
                while (true)
                {
                    if (peek().kind == Token_Kind::Integer)
                    {
                        std::int64_t v = next().value;
                        arm.values.push_back(v);
                        std::string item;
                        if (is_punct("("))
                        {
                            next();
                            item = expect_identifier("the item name of the case value");
                            expect_punct(")");
                        }
                        arm.item_names.push_back(item);
                    }
                    else if (peek().kind == Token_Kind::Identifier)
                    {
                        // An item of the discriminant's enum; the loader finds its value.
                        arm.values.push_back(0);
                        // The '=' marks a name still to be looked up, as opposed to a name in
                        // brackets that only accompanies a number. Until that lookup, the 0 stored
                        // beside it is no real case value.
                        arm.item_names.push_back("=" + next().text);
                    }
                    else
                        fail_expected("a case value");
                    if (is_punct(","))
                    {
                        next();
                        continue;
                    }
                    break;
                }
                expect_punct(":");
                // Both words must be checked, because 'no' alone may be an arm's name: "case 1: no
                // i32" is an ordinary arm called no.
                if (is_word("no") && peek(1).kind == Token_Kind::Identifier &&
                    peek(1).text == "arm")
                {
                    next();
                    next();
                    arm.empty = true;
                }
                else if (peek().kind == Token_Kind::Identifier &&
                         peek(1).kind == Token_Kind::Punct && peek(1).text == "{")
                {
                    // An arm of several fields becomes a record of its own, named after
                    // the union and the arm.
                    arm.field.location = here();
                    arm.field.name = expect_name("an arm name");
                    auto inner = std::make_unique<Idl_Decl>();
                    inner->kind = Decl_Kind::Record;
                    inner->ns = ns;
                    // The arm 'range' of a union 't_value' becomes the record 't_value_range'.
                    inner->name = decl->name + "_" + arm.field.name;
                    inner->location = arm.field.location;
                    // This mark keeps the record out of the counts and names of the manifest,
                    // since nobody wrote it as a declaration.
                    inner->synthetic = true;
                    inner->local = true;
                    // A union without a printer passes that on to the records made from its arms.
                    inner->noprint = decl->noprint;
                    expect_punct("{");
                    // Each such arm has its own map, so fields of different arms may have the same
                    // name.
                    std::map<std::string, int> inner_names;
                    while (!body_closed(arm.field.location, "arm '" + arm.field.name + "'"))
                    {
                        inner->fields.push_back(parse_field_row(inner->name, inner_names));
                        end_row();
                    }
                    if (inner->fields.empty())
                        throw Idl_Error(arm.field.location,
                                        "arm '" + arm.field.name + "' has no fields");
                    arm.field.type.kind = Type_Kind::Named;
                    // The name is copied before inner is moved away below. It carries no
                    // namespace; the record itself was given the union's.
                    arm.field.type.name = inner->name;
                    arm.field.type.location = arm.field.location;
                    synthetic.push_back(std::move(inner));
                    auto [it, fresh] = names.emplace(arm.field.name, arm.field.location.line);
                    if (!fresh)
                        throw Idl_Error(arm.field.location, "duplicate field '" + arm.field.name +
                                                                "' in '" + decl->name +
                                                                "' (first at line " +
                                                                std::to_string(it->second) + ")");
                    decl->arms.push_back(std::move(arm));
                    continue; // the inner body consumed the row end
                }
                else
                {
                    arm.field = parse_field_row(decl->name, names);
                }
                // Empty arms and arms of one field meet here, with their row end still to be read.
                decl->arms.push_back(std::move(arm));
                end_row();
                continue;
            }
            if (is_word("default"))
            {
                // "any other value: union error" is the rule for every union; the row
                // may be written to mirror the table and must say so.
                next();
                // Checks the wording and stores nothing, so the model is the same with or without
                // this row.
                expect_punct(":");
                expect_word("error");
                end_row();
                continue;
            }
            // A row that begins with neither 'case' nor 'default' can only be the discriminant,
            // and a union has one.
            if (have_discriminant)
                fail_expected("'case' or 'default'");
            // The discriminant is read like any field, so its name enters the shared map before
            // the arms are checked against it.
            decl->discriminant = parse_field_row(decl->name, names);
            if (!is_word("discriminant"))
                fail_expected("'discriminant' after the first field of union '" + decl->name + "'");
            next();
            have_discriminant = true;
            end_row();
        }
        if (!have_discriminant)
            throw Idl_Error(decl->location, "union '" + decl->name + "' has no discriminant");
        if (decl->arms.empty())
            throw Idl_Error(decl->location, "union '" + decl->name + "' has no arms");
        // The arm records go in ahead of the union that holds them by value, because decls keeps
        // the declaration order. A union u with such arms a and b adds u_a, u_b and then u.
        for (auto& s : synthetic)
            add_decl(std::move(s));
        add_decl(std::move(decl));
    }

    // The header reads "interface NAME module M interface N", optionally "also A, B", then "hash
    // H" and optionally "members C". The clauses must come in this order. A member row reads "1
    // name(argument) -> result", with 'oneway' as a possible last word.
    void parse_interface(const std::string& ns)
    {
        auto iface = std::make_unique<Idl_Interface>();
        iface->location = here();
        next();
        iface->ns = ns;
        iface->name = expect_name("an interface name");
        expect_word("module");
        iface->module = expect_unsigned("the module number");
        if (iface->module > 255)
            fail("module number " + std::to_string(iface->module) + " is above 255");
        expect_word("interface");
        Idl_Location number_location = here();
        iface->number = expect_unsigned("the interface number");
        if (iface->number < 1 || iface->number > 255)
            throw Idl_Error(number_location, "interface number must lie in 1..255");
        // Further numbers are separated by commas, and the list ends at the first number without
        // one behind it.
        if (is_word("also"))
        {
            next();
            while (true)
            {
                Idl_Location also_location = here();
                std::uint32_t other = expect_unsigned("a further interface number");
                if (other < 1 || other > 255)
                    throw Idl_Error(also_location, "interface number must lie in 1..255");
                // known_as looks at the main number and at the further ones taken so far, so both
                // "interface 3 also 3" and "interface 3 also 4, 4" are refused.
                if (iface->known_as(other))
                    throw Idl_Error(also_location, "interface '" + iface->name +
                                                       "' is already known as number " +
                                                       std::to_string(other));
                iface->also_numbers.push_back(other);
                if (!is_punct(","))
                    break;
                next();
            }
        }
        expect_word("hash");
        iface->hash = expect_unsigned("the interface hash");
        // Without this clause member_count stays 0.
        if (is_word("members"))
        {
            next();
            Idl_Location count_location = here();
            iface->member_count = expect_unsigned("the member table size");
            // Member numbers end at 255, and a table indexed by them from 0 needs 255 + 1 entries
            // at most.
            if (iface->member_count > 256)
                throw Idl_Error(count_location, "a member table has at most 256 entries");
        }
        expect_punct("{");
        const std::string what = "interface '" + iface->name + "'";
        // Numbers and names are tracked apart, since each must be unique within the interface on
        // its own.
        std::map<int, int> numbers;
        std::map<std::string, int> names;
        while (!body_closed(iface->location, what))
        {
            Idl_Member member;
            member.location = here();
            // Read as 64 bits and checked before the cast, so a large number cannot wrap into the
            // valid range.
            std::int64_t number = expect_integer("a member number");
            if (number < 1 || number > 255)
                throw Idl_Error(member.location, "member number must lie in 1..255");
            member.number = static_cast<int>(number);
            member.name = expect_name("a member name");
            expect_punct("(");
            // Empty parentheses leave argument unset, which is how a member without an argument is
            // told apart.
            if (!is_punct(")"))
                member.argument = parse_type();
            expect_punct(")");
            // Without an arrow, result stays unset.
            if (is_punct("->"))
            {
                next();
                member.result = parse_type();
            }
            if (is_word("oneway"))
            {
                next();
                member.one_way = true;
            }
            auto [it, fresh] = numbers.emplace(member.number, member.location.line);
            if (!fresh)
                throw Idl_Error(member.location,
                                "duplicate member number " + std::to_string(member.number) +
                                    " in interface '" + iface->name + "' (first at line " +
                                    std::to_string(it->second) + ")");
            auto [it2, fresh2] = names.emplace(member.name, member.location.line);
            if (!fresh2)
                throw Idl_Error(member.location, "duplicate member '" + member.name +
                                                     "' in interface '" + iface->name +
                                                     "' (first at line " +
                                                     std::to_string(it2->second) + ")");
            // Members are stored in the order they are written, which need not follow their
            // numbers.
            iface->members.push_back(std::move(member));
            end_row();
        }
        if (iface->members.empty())
            throw Idl_Error(iface->location, "interface '" + iface->name + "' has no members");
        file_->interfaces.push_back(std::move(iface));
    }

    // Reads rows that pair an interface number with the name of an interface. The name is a
    // reference, so the interface may be declared later in the text; entry.interface stays null
    // here.
    void parse_module(const std::string& ns)
    {
        auto module = std::make_unique<Idl_Module>();
        module->location = here();
        next();
        module->ns = ns;
        module->name = expect_name("a module definition name");
        Idl_Location number_location = here();
        module->number = expect_unsigned("the module number");
        // Module numbers start at 0, unlike interface numbers, which start at 1.
        if (module->number > 255)
            throw Idl_Error(number_location, "module number must lie in 0..255");
        expect_punct("{");
        const std::string what = "module '" + module->name + "'";
        std::map<std::uint32_t, int> numbers;
        while (!body_closed(module->location, what))
        {
            Idl_Module_Entry entry;
            entry.location = here();
            entry.number = expect_unsigned("an interface number");
            if (entry.number < 1 || entry.number > 255)
                throw Idl_Error(entry.location, "interface number must lie in 1..255");
            entry.interface_name = expect_identifier("an interface name");
            // Joins a qualified name back into one string: the tokens A, '::' and B become "A::B".
            while (is_punct("::"))
            {
                next();
                entry.interface_name += "::" + expect_identifier("a name after '::'");
            }
            // Only the number must be unique, so one interface can be entered under several
            // numbers.
            auto [it, fresh] = numbers.emplace(entry.number, entry.location.line);
            if (!fresh)
                throw Idl_Error(entry.location, "duplicate interface number " +
                                                    std::to_string(entry.number) + " in module '" +
                                                    module->name + "' (first at line " +
                                                    std::to_string(it->second) + ")");
            module->entries.push_back(entry);
            end_row();
        }
        if (module->entries.empty())
            throw Idl_Error(module->location, "module '" + module->name + "' has no interfaces");
        file_->modules.push_back(std::move(module));
    }

    // ---- types
    Idl_Type parse_type()
    {
        // Each suffix wraps the type read so far, so the last one written is the outermost.
        // "i32[2][3]" becomes a Vector of 3 whose element is a Vector of 2 i32, which is the
        // reverse of how C reads it, and "u8[4]<10>" is an Array of up to 10 blocks of 4.
        Idl_Type type = parse_base_type();
        while (true)
        {
            if (is_punct("["))
            {
                Idl_Location location = here();
                next();
                // The lower bound 1 refuses "[0]".
                std::uint32_t n = expect_unsigned("the element count", 1);
                expect_punct("]");
                Idl_Type outer;
                outer.kind = Type_Kind::Vector;
                outer.size = n;
                outer.location = location;
                // The inner type is moved into the wrapper before the wrapper takes its place in
                // type, so the chain grows without copying.
                outer.element = std::make_unique<Idl_Type>(std::move(type));
                type = std::move(outer);
                continue;
            }
            if (is_punct("<"))
            {
                Idl_Location location = here();
                next();
                Idl_Type outer;
                outer.kind = Type_Kind::Array;
                outer.location = location;
                // "<>" leaves max unset, which means no bound.
                if (!is_punct(">"))
                    outer.max = expect_unsigned("the maximum count");
                expect_punct(">");
                outer.element = std::make_unique<Idl_Type>(std::move(type));
                type = std::move(outer);
                continue;
            }
            return type;
        }
    }

    // Reads a type without the suffixes that repeat it. The size of opaque and fixstr and the
    // length of str and bytes belong to the word itself and are consumed here, so in "str<16>[4]"
    // parse_type sees only "[4]" and makes a Vector of 4 strings.
    Idl_Type parse_base_type()
    {
        Idl_Type type;
        type.location = here();
        if (is_punct("::"))
        {
            // A name of the global namespace, written so inside a namespace.
            next();
            // Exactly one identifier follows the leading '::'. It is kept in the name, so the
            // later lookup can tell "::A" from a plain "A".
            type.kind = Type_Kind::Named;
            type.name = "::" + expect_identifier("a type name after '::'");
            return type;
        }
        if (peek().kind != Token_Kind::Identifier)
            fail_expected("a wire type");
        static const std::map<std::string, Type_Kind> scalars = {
            {"i32", Type_Kind::I32},   {"u32", Type_Kind::U32},  {"i64", Type_Kind::I64},  {"i16", Type_Kind::I16},
            {"u16", Type_Kind::U16},   {"i8", Type_Kind::I8},    {"u8", Type_Kind::U8},
            {"char", Type_Kind::Char}, {"bool", Type_Kind::Bool}};
        const std::string word = next().text;
        // Wire types are tried before declared names. A record called i32 could thus be reached
        // only as "::i32" or through its namespace.
        auto scalar = scalars.find(word);
        if (scalar != scalars.end())
        {
            type.kind = scalar->second;
            return type;
        }
        if (word == "opaque" || word == "fixstr")
        {
            type.kind = word == "opaque" ? Type_Kind::Opaque : Type_Kind::FixStr;
            if (!is_punct("["))
                fail_expected("'[' and the size after '" + word + "'");
            next();
            // fixstr needs at least 2 bytes, opaque at least 1.
            type.size = expect_unsigned("the size", word == "fixstr" ? 2 : 1);
            expect_punct("]");
            return type;
        }
        if (word == "str" || word == "bytes")
        {
            type.kind = word == "str" ? Type_Kind::Str : Type_Kind::Bytes;
            // The brackets are required even without a limit, so a bare 'str' is an error and
            // "str<>" is the unbounded form.
            if (!is_punct("<"))
                fail_expected("'<' and the maximum length after '" + word + "' ('" + word +
                              "<>' for none)");
            next();
            // "str<0>" sets max to 0, which is not the same as leaving it unset.
            if (!is_punct(">"))
                type.max = expect_unsigned("the maximum length");
            expect_punct(">");
            return type;
        }
        // Any other word is taken as a name without checking that it exists, since the declaration
        // may come later or from an import.
        type.kind = Type_Kind::Named;
        type.name = word;
        while (is_punct("::"))
        {
            next();
            type.name += "::" + expect_identifier("a name after '::'");
        }
        return type;
    }

    std::string path_;
    std::vector<Idl_Token> tokens_;
    // Index of the next unread token; it stops at the last one.
    std::size_t pos_ = 0;
    // Null before parse() begins and again after it has returned.
    std::unique_ptr<Idl_File> file_;
    std::string current_ns_;
};

} // namespace

// The caller owns the result. The path is not opened here: it appears in error messages and
// supplies the base name, while the content comes from text. On return, imports are recorded but
// not loaded.
std::unique_ptr<Idl_File> parse_idl(const std::string& path, const std::string& text)
{
    Parser parser(path, tokenize(path, text));
    return parser.parse();
}

} // namespace qvidl
