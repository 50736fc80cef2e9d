#include "Idl_Loader.h"

#include "Cpp_Emitter.h"
#include "Idl_Error.h"
#include "Idl_Manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvidl
{
namespace
{

// Descriptions held in memory, keyed by path.
Idl_Program::Reader files(std::map<std::string, std::string> texts)
{
    return [texts](const std::string& path, std::string& text)
    {
        auto it = texts.find(path);
        if (it == texts.end())
            return false;
        text = it->second;
        return true;
    };
}

std::string error_of(const std::string& text)
{
    Idl_Program program({}, files({{"t.idl", text}}));
    try
    {
        program.load("t.idl");
    }
    catch (const Idl_Error& error)
    {
        return error.what();
    }
    return "no error";
}

struct Bad_Description
{
    const char* text;
    const char* error; // "t.idl:<line>: error: ..." prefix expected
};

class IdlLoaderRejects : public ::testing::TestWithParam<Bad_Description>
{
};

TEST_P(IdlLoaderRejects, WithFileAndLine)
{
    const std::string error = error_of(GetParam().text);
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdlLoaderRejects,
    ::testing::Values(
        Bad_Description{"record A {\n  x u32\n  y wobble\n}\n",
                        "t.idl:3: error: unknown type 'wobble'"},
        Bad_Description{"record A {\n  x u32\n  x i32\n}\n",
                        "t.idl:3: error: duplicate field 'x' in 'A' (first at line 2)"},
        Bad_Description{"enum E { A = 0, B = 1 }\nenum F { A = 2 }\n",
                        "t.idl:2: error: 'A' is declared twice (first at t.idl:1)"},
        Bad_Description{"record A { x u32 }\nrecord A { y u32 }\n",
                        "t.idl:2: error: 'A' is declared twice"},
        Bad_Description{"union U {\n  d i32 discriminant\n  case 1: a u32\n  case 1: b u32\n}\n",
                        "t.idl:4: error: case 1 appears twice in union 'U' (first at line 3)"},
        Bad_Description{
            "enum K { ONE = 1 }\nunion U {\n  d K discriminant\n  case 2 (ONE): a u32\n}\n",
            "t.idl:4: error: case 2 (ONE): ONE is 1"},
        Bad_Description{"enum K { ONE = 1 }\nunion U {\n  d K discriminant\n  case TWO: a u32\n}\n",
                        "t.idl:4: error: case 'TWO' is not an item of enum 'K'"},
        Bad_Description{
            "union U {\n  case 1: a u32\n}\n",
            "t.idl:2: error: the first row of union 'U' must be its discriminant field"},
        Bad_Description{
            "union U {\n  d str<> discriminant\n  case 1: a u32\n}\n",
            "t.idl:2: error: the discriminant of union 'U' must be an integer or an enum"},
        Bad_Description{"union U {\n  d u16 discriminant\n  case 70000: a u32\n}\n",
                        "t.idl:3: error: case 70000 does not fit the discriminant's type"},
        Bad_Description{"record A {\n  x fixstr 48\n}\n",
                        "t.idl:2: error: expected '[' and the size after 'fixstr'"},
        Bad_Description{"record A {\n  x str\n}\n",
                        "t.idl:2: error: expected '<' and the maximum length"},
        Bad_Description{"record A {\n  x u32 ~\n}\n", "t.idl:2: error: unexpected character '~'"},
        Bad_Description{"record A {\n  x u32\n", "t.idl:1: error: record 'A' is not closed"},
        Bad_Description{"record A { b B }\nrecord B { a A }\n",
                        "t.idl:1: error: 'A' contains itself"},
        Bad_Description{"record A {\n  int u32\n}\n", "t.idl:2: error: 'int' is a C++ keyword"},
        Bad_Description{"record A {\n  s str<> = 1\n}\n",
                        "t.idl:2: error: only integer, bool and enum fields take an initial value"},
        Bad_Description{"record A noprint { x str<> }\nrecord B { a A }\n",
                        "t.idl:2: error: 'B' has a printer but field 'a' is a 'A', which has none"},
        Bad_Description{"import \"missing.idl\"\n",
                        "t.idl:1: error: cannot find imported file 'missing.idl'"},
        Bad_Description{
            "interface I module 1 interface 1 hash 5 {\n  1 a()\n  1 b()\n}\n",
            "t.idl:3: error: duplicate member number 1 in interface 'I' (first at line 2)"},
        Bad_Description{"interface I module 1 interface 1 hash 5 {\n  1 a() -> bool oneway\n}\n",
                        "t.idl:2: error: one-way member 'a' cannot have a result"},
        Bad_Description{"interface I module 1 interface 1 hash 5 {\n  1 a(opaque[4])\n}\n",
                        "t.idl:2: error: argument of member 'a' must be"},
        Bad_Description{"interface I module 1 interface 1 hash 5 members 2 {\n  3 a()\n}\n",
                        "t.idl:1: error: interface 'I' declares 2 members but defines member 3"},
        Bad_Description{
            "interface I module 1 interface 1 hash 5 {\n  1 a()\n}\nmodule M 2 {\n  1 I\n}\n",
            "t.idl:5: error: interface 'I' is 1/1, not 2/1"},
        Bad_Description{"module M 2 {\n  1 Nowhere\n}\n",
                        "t.idl:2: error: unknown interface 'Nowhere'"},
        Bad_Description{"wobble\n", "t.idl:1: error: expected 'enum', 'record', 'union'"},
        Bad_Description{"record A setter { x u32 }\n",
                        "t.idl:1: error: 'setter' is an attribute of unions only"},
        Bad_Description{"union U setter {\n  d i32 discriminant\n  case 1: no arm\n}\n",
                        "t.idl:1: error: union 'U' has a setter but no arm that carries a value"},
        Bad_Description{"union U setter {\n  d i32 discriminant\n  case 1: a u32\n"
                        "  case 2: b bytes<8>\n}\n",
                        "t.idl:4: error: arm 'b' of setter union 'U' holds a byte block or an "
                        "array"},
        Bad_Description{"record R { t str<> }\nunion U setter {\n  d i32 discriminant\n"
                        "  case 1: a R<4>\n}\n",
                        "t.idl:4: error: arm 'a' of setter union 'U' holds a byte block or an "
                        "array"},
        Bad_Description{"union U {\n  d i64 discriminant\n  case 1: a u32\n}\n",
                        "t.idl:2: error: the discriminant of union 'U' must be an integer or an "
                        "enum"},
        Bad_Description{"interface I module 1 interface 4 also 2, 4 hash 5 {\n  1 a()\n}\n",
                        "t.idl:1: error: interface 'I' is already known as number 4"},
        Bad_Description{"interface I module 3 interface 4 also 1 hash 5 {\n  1 a()\n}\n"
                        "module M 3 {\n  2 I\n}\n",
                        "t.idl:5: error: interface 'I' is 3/4 or 1, not 3/2"},
        Bad_Description{"interface I module 1 interface 1 hash 5 {\n  1 a() -> bytes<>\n}\n",
                        "t.idl:2: error: result of member 'a' must be"}));

TEST(IdlLoader, ResolvesNamesThroughNamespacesAndImports)
{
    Idl_Program program(
        {},
        files({{"dir/base.idl", "record TID { idx u16\n hash u16 }\n"},
               {"dir/top.idl", "import \"base.idl\"\nnamespace N {\n"
                               "record TID { a u32 }\n"
                               "record R {\n  own TID\n  global ::TID\n  list TID<3>\n}\n}\n"}}));
    const Idl_File& file = program.load("dir/top.idl");
    ASSERT_EQ(file.decls.size(), 2u);
    const Idl_Decl& r = *file.decls[1];
    EXPECT_EQ(r.fields[0].type.decl->qualified(), "N::TID");
    EXPECT_EQ(r.fields[1].type.decl->qualified(), "TID");
    EXPECT_EQ(r.fields[2].type.element->decl->qualified(), "N::TID");
    EXPECT_EQ(program.file_paths().size(), 2u);
}

TEST(IdlLoader, SeesTypesThroughImportsOfImports)
{
    Idl_Program program({}, files({{"a.idl", "record A { x u32 }\n"},
                                   {"b.idl", "import \"a.idl\"\n"},
                                   {"c.idl", "import \"b.idl\"\nrecord C { a A }\n"}}));
    EXPECT_NO_THROW(program.load("c.idl"));
}

TEST(IdlLoader, RefusesATypeOfAFileNotImported)
{
    Idl_Program program(
        {}, files({{"a.idl", "record A { x u32 }\n"}, {"e.idl", "record E {\n a A\n}\n"}}));
    program.load("a.idl");
    try
    {
        program.load("e.idl");
        FAIL() << "no error";
    }
    catch (const Idl_Error& error)
    {
        EXPECT_STREQ(
            error.what(),
            "e.idl:2: error: type 'A' is declared in a.idl, which this file does not import");
    }
}

TEST(IdlLoader, KnowsWhichRecordsOwnHeapMemoryAndNeedConstruction)
{
    Idl_Program program({}, files({{"t.idl", "record DB_ID { boxID u32 = 0\n dbID i32 = -1 }\n"
                                             "record Plain { a u32\n b opaque[4]\n c fixstr[8] }\n"
                                             "record Owner { a Plain[2]\n s str<4> }\n"
                                             "record Ids { ids DB_ID[3] }\n"}}));
    const Idl_File& file = program.load("t.idl");
    EXPECT_FALSE(owns_heap(*file.decls[1]));
    EXPECT_TRUE(owns_heap(*file.decls[2]));
    EXPECT_TRUE(needs_construction(*file.decls[0]));
    EXPECT_FALSE(needs_construction(*file.decls[1]));
    EXPECT_TRUE(needs_construction(*file.decls[3]));
}

TEST(IdlLoader, OrdersDeclarationsSoThatContentComesFirst)
{
    Idl_Program program({},
                        files({{"t.idl", "record Outer { i Inner }\nrecord Inner { x u32 }\n"}}));
    const Idl_File& file = program.load("t.idl");
    auto order = program.ordered_decls(file);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->name, "Inner");
    EXPECT_EQ(order[1]->name, "Outer");
}

TEST(IdlLoader, SortsMembersAndSizesTheMemberTable)
{
    Idl_Program program(
        {}, files({{"t.idl", "interface I module 0x47 interface 1 hash 0x92520E6A members 112 {\n"
                             "  21 later(i32) oneway\n  2 first() -> bool\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    const Idl_Interface& iface = *file.interfaces[0];
    EXPECT_EQ(iface.member_count, 112u);
    EXPECT_EQ(iface.members[0].number, 2);
    EXPECT_TRUE(iface.members[1].one_way);
}

TEST(IdlManifest, AgreesWithItsDescription)
{
    Idl_Program program(
        {},
        files({{"t.idl", "enum E { A = 0 }\nrecord R { x u32 }\n"
                         "union U {\n d i32 discriminant\n case 1: p { a u32\n b u32 }\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    const std::string list = write_manifest(file);
    EXPECT_TRUE(check_manifest(file, "t.list", list).empty());
    // The arm of several fields is part of its union, not a record of its own.
    EXPECT_NE(list.find("records 1\n"), std::string::npos);
    EXPECT_NE(list.find("unions 1\n"), std::string::npos);
}

TEST(IdlManifest, ReportsARecordDroppedFromTheDescription)
{
    Idl_Program program({}, files({{"t.idl", "record R { x u32 }\n"}}));
    const Idl_File& file = program.load("t.idl");
    auto problems = check_manifest(file, "t.list", "records 2\nrecord R\nrecord Gone\n");
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "t.list:0: error: t.idl describes 1 records, the list says 2");
    EXPECT_EQ(problems[1],
              "t.list:3: error: 'record Gone' is listed but t.idl does not describe it");
}

TEST(CppEmitter, MarksGeneratedFilesAndChecksTheRuntimeVersion)
{
    Idl_Program program({}, files({{"t.idl", "record R { x u32 }\n"}}));
    const Idl_File& file = program.load("t.idl");
    Generated_Files out = emit_cpp(program, file, "_COMMON/IPC/t.idl");
    EXPECT_EQ(out.header.rfind("// Generated by qvidl from _COMMON/IPC/t.idl. Do not edit", 0), 0u);
    EXPECT_EQ(out.source.rfind("// Generated by qvidl from _COMMON/IPC/t.idl. Do not edit", 0), 0u);
    EXPECT_NE(out.header.find("static_assert(IPC_RUNTIME_VERSION == " +
                              std::to_string(generator_runtime_version)),
              std::string::npos);
    EXPECT_NE(out.header.find("#include \"IPC_Runtime.h\""), std::string::npos);
}

TEST(CppEmitter, CExportsGiveGlobalHelpersCLinkageAndLeaveNamespacesAlone)
{
    Idl_Program program({}, files({{"t.idl", "enum E { E_A = 0 }\nrecord R { x str<> }\n"
                                             "namespace N {\nrecord S { y str<> }\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    Emit_Options options;
    options.c_exports = true;
    const Generated_Files c_names = emit_cpp(program, file, "t.idl", options);
    EXPECT_NE(c_names.header.find("extern \"C\" IPC_EXPORT void R_Free(R* p);"), std::string::npos);
    EXPECT_NE(c_names.header.find("extern \"C\" IPC_EXPORT void R_Free_Clone(R* p);"), std::string::npos);
    EXPECT_NE(c_names.header.find("extern \"C\" IPC_EXPORT const char* __E2S_E(E value);"), std::string::npos);
    EXPECT_NE(c_names.header.find("\nIPC_EXPORT void S_Free(S* p);"), std::string::npos);
    const Generated_Files plain = emit_cpp(program, file, "t.idl");
    EXPECT_EQ(plain.header.find("extern \"C\""), std::string::npos);
}

TEST(CppEmitter, MasksSecretFieldsInPrinters)
{
    Idl_Program program(
        {}, files({{"t.idl", "record Login {\n user str<>\n password fixstr[32] secret\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    Generated_Files out = emit_cpp(program, file, "t.idl");
    EXPECT_NE(out.source.find("printer->print_string(\"password\", IPC_SECRET_MASK);"),
              std::string::npos);
    EXPECT_EQ(out.source.find("print_fixed_string(\"password\""), std::string::npos);
}

// A union with a DB_ID arm, in the three forms the notation gives it.
const char* const id_unions =
    "record DB_ID {\n boxID u32 = 0\n dbID i32 = -1\n}\n"
    "enum K { K_NONE = 0, K_ID = 1 }\n"
    "union Plain {\n kind K discriminant\n case 0 (K_NONE): no arm\n case 1 (K_ID): id DB_ID\n}\n"
    "union Started constructor {\n kind K discriminant\n case 0 (K_NONE): no arm\n"
    " case 1 (K_ID): id DB_ID\n}\n"
    "union Set setter {\n kind K discriminant\n case 0 (K_NONE): no arm\n"
    " case K_ID: id DB_ID\n}\n";

TEST(CppEmitter, OnlyASetterUnionGetsSetterAndCheckedAccessorInItsSource)
{
    Idl_Program program({}, files({{"t.idl", id_unions}}));
    const Idl_File& file = program.load("t.idl");
    EXPECT_FALSE(file.decls[2]->constructor);
    EXPECT_TRUE(file.decls[3]->constructor && !file.decls[3]->setter);
    EXPECT_TRUE(file.decls[4]->constructor && file.decls[4]->setter);
    Generated_Files out = emit_cpp(program, file, "t.idl");

    EXPECT_EQ(out.header.find("Plain();"), std::string::npos);
    EXPECT_NE(out.header.find("    Started();\n"), std::string::npos);
    EXPECT_NE(out.header.find("    Set();\n"), std::string::npos);
    EXPECT_NE(out.header.find("void set_kind(::K value);"), std::string::npos);
    EXPECT_NE(out.header.find("id_type& checked_id();"), std::string::npos);
    // One setter, one checked accessor: the other unions have neither.
    EXPECT_EQ(out.header.find("set_kind"), out.header.rfind("set_kind"));
    EXPECT_EQ(out.header.find("checked_id"), out.header.rfind("checked_id"));
    // The check lives in the unit's source so that its report names it, with
    // the condition as the description writes it.
    EXPECT_NE(out.source.find("Set::id_type& Set::checked_id()"), std::string::npos);
    EXPECT_NE(out.source.find("ESL_Assertion_Failed(__FILE__, __LINE__, \"kind == K_ID\")"),
              std::string::npos);
    EXPECT_NE(out.source.find("Started::Started() : kind(static_cast<::K>(0))"),
              std::string::npos);
    EXPECT_NE(out.source.find("Set::Set()\n{\n    set_kind(static_cast<::K>(0));"),
              std::string::npos);
}

TEST(CppEmitter, StringResultIsReturnedAndHeldAsAHeapString)
{
    Idl_Program program(
        {}, files({{"t.idl", "record A { x u32 }\n"
                             "interface I module 0xFD interface 1 hash 5 {\n"
                             "  3 name(A) -> str<>\n  4 short_name() -> str<16>\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    Generated_Files out = emit_cpp(program, file, "t.idl");
    EXPECT_NE(out.header.find("virtual char* name(::A* argument) = 0;"), std::string::npos);
    EXPECT_NE(out.header.find("virtual char* short_name() = 0;"), std::string::npos);
    EXPECT_NE(out.source.find("    IPC_String_Result result;\n"), std::string::npos);
    EXPECT_NE(out.source.find("connection_->call(0xFD010003u, hash, &result.value, "
                              "&XDR_Proc<char*, XDR_wrapstring>"),
              std::string::npos);
    EXPECT_NE(out.source.find("    return result.release();\n"), std::string::npos);
    EXPECT_NE(out.source.find("XRPC_Arg_Holder<char*, xdr_str_16> result;"), std::string::npos);
    EXPECT_NE(out.source.find("result.value = static_cast<I*>(servant)->name(&argument.value);"),
              std::string::npos);
    EXPECT_NE(out.source.find("context->reply(&result.value, &XDR_Proc<char*, xdr_str_16>);"),
              std::string::npos);
}

TEST(IdlLoader, InterfaceKnownUnderTwoNumbersFillsBothModuleEntries)
{
    Idl_Program program(
        {}, files({{"t.idl", "interface T module 0x03 interface 4 also 1 hash 0xBD5BFDC8 {\n"
                             "  1 open() -> bool\n  2 ping() oneway\n}\n"
                             "module T_Module 0x03 {\n  1 T\n  4 T\n}\n"}}));
    const Idl_File& file = program.load("t.idl");
    ASSERT_EQ(file.interfaces[0]->also_numbers, std::vector<std::uint32_t>{1});
    EXPECT_EQ(file.modules[0]->entries[0].interface, file.interfaces[0].get());
    EXPECT_EQ(file.modules[0]->entries[1].interface, file.interfaces[0].get());

    Generated_Files out = emit_cpp(program, file, "t.idl");
    EXPECT_NE(out.header.find("static constexpr ESL_UINT32 interface_numbers[] = {4, 1};"),
              std::string::npos);
    EXPECT_NE(out.header.find("ESL_UINT32 interface_number = T::interface_number);"),
              std::string::npos);
    EXPECT_NE(out.source.find("connection_->call(call_base_ | 0x00000001u, hash"),
              std::string::npos);
    EXPECT_NE(out.source.find("connection_->call(call_base_ | 0x00000102u, hash"),
              std::string::npos);
    EXPECT_NE(out.header.find("{::T::member_count, Factory_1, ::T_Members, ::T::hash},"),
              std::string::npos);
    EXPECT_NE(out.header.find("{::T::member_count, Factory_4, ::T_Members, ::T::hash},"),
              std::string::npos);
}

} // namespace
} // namespace qvidl

namespace qvidl
{
namespace
{

struct Emitted_Text
{
    const char* what;
    const char* description;
    bool in_header;
    const char* text; // expected somewhere in the header or the source
};

class CppEmitterWrites : public ::testing::TestWithParam<Emitted_Text>
{
};

TEST_P(CppEmitterWrites, TheExpectedCode)
{
    Idl_Program program({}, files({{"t.idl", GetParam().description}}));
    const Idl_File& file = program.load("t.idl");
    Generated_Files out = emit_cpp(program, file, "t.idl");
    const std::string& text = GetParam().in_header ? out.header : out.source;
    EXPECT_NE(text.find(GetParam().text), std::string::npos) << GetParam().what << "\n" << text;
}

const char* const hyper_record = "record H {\n cbk i64\n n i64 = -5\n}\n";

// A setter union whose arms carry a number, a text and a record with texts.
const char* const typed_union = "enum K { K_NONE = 0, K_N = 1, K_T = 2, K_P = 3 }\n"
                                "record P {\n line u8\n name str<>\n inner Q\n}\n"
                                "record Q {\n addr str<>\n id fixstr[4]\n}\n"
                                "union U setter {\n kind K discriminant\n"
                                " case 0 (K_NONE): no arm\n case K_N: n u8\n"
                                " case K_T: t str<16>\n case K_P: p P\n case 4, 5: f fixstr[8]\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CppEmitterWrites,
    ::testing::Values(
        Emitted_Text{"64-bit field", hyper_record, true, "    ESL_INT64 cbk{};\n"},
        Emitted_Text{"64-bit initial value", hyper_record, true, "    ESL_INT64 n{-5};\n"},
        Emitted_Text{"64-bit field as XDR hyper", "record G {\n t str<>\n cbk i64\n u str<>\n}\n", false,
                     "    XDR_hyper(s, &p->cbk);\n"},
        Emitted_Text{"fixed fields read as one run", hyper_record, false,
                     "        unsigned char w[16];\n        s->get_bytes(w, 16u);\n"
                     "        p->cbk = static_cast<ESL_INT64>(static_cast<ESL_UINT64>(IPC_Load_Unit(w)) << 32 | "
                     "IPC_Load_Unit(w + 4));\n"},
        Emitted_Text{"fixed fields written as one run", hyper_record, false,
                     "        IPC_Store_Unit(w + 8u, static_cast<ESL_UINT32>(static_cast<ESL_UINT64>(p->n) >> 32));\n"
                     "        IPC_Store_Unit(w + 8u + 4, static_cast<ESL_UINT32>(p->n));\n"
                     "        s->put_bytes(w, 16u);\n"},
        Emitted_Text{"fixed vector elements in the run", "record A {\n v i16[3]\n}\n", false,
                     "        for (ESL_UINT32 i0 = 0; i0 < 3u; ++i0)\n        {\n"
                     "            p->v[i0] = static_cast<ESL_INT16>(IPC_Load_Unit(w + i0 * 4u) & 0xFFFFu);\n"},
        Emitted_Text{"64-bit field printed", hyper_record, false,
                     "    printer->print_hyper(\"cbk\", p->cbk);\n"},
        Emitted_Text{"64-bit elements beyond a run", "record A {\n v i64[200]\n}\n", false,
                     "&XDR_Proc<ESL_INT64, XDR_hyper>"},
        Emitted_Text{"setter of a number arm", typed_union, true, "    void set_n(ESL_UINT8 value);\n"},
        Emitted_Text{"setter of a text arm", typed_union, true, "    void set_t(const char* value);\n"},
        Emitted_Text{"setter of a record arm", typed_union, true, "    void set_p(const ::P& value);\n"},
        Emitted_Text{"number arm stored", typed_union, false,
                     "void U::set_n(ESL_UINT8 value)\n{\n    kind = static_cast<::K>(1);\n"
                     "    new (arms_) n_type(value);\n}\n"},
        Emitted_Text{"text arm duplicated", typed_union, false,
                     "    kind = static_cast<::K>(2);\n    new (arms_) t_type(nullptr);\n"
                     "    t() = XRPC_StrDup(value);\n"},
        Emitted_Text{"texts of a record arm nulled, then duplicated, nested ones too", typed_union,
                     false,
                     "    new (arms_) p_type(value);\n    p().name = nullptr;\n"
                     "    p().inner.addr = nullptr;\n    p().name = XRPC_StrDup(value.name);\n"
                     "    p().inner.addr = XRPC_StrDup(value.inner.addr);\n}\n"},
        Emitted_Text{"checked accessor of a number arm", typed_union, true, "    n_type& checked_n();\n"},
        Emitted_Text{"checked accessor of an arm of two values", typed_union, true,
                     "    f_type& checked_f();\n"},
        Emitted_Text{"checked accessor tests the value", typed_union, false,
                     "U::p_type& U::checked_p()\n{\n    if (!(static_cast<ESL_INT32>(kind) == 3) &&\n"
                     "        ESL_Assertion_Failed(__FILE__, __LINE__, \"kind == K_P\"))\n"}));

TEST(CppEmitter, AnArmOfSeveralValuesHasNoTypedSetter)
{
    Idl_Program program({}, files({{"t.idl", typed_union}}));
    const Idl_File& file = program.load("t.idl");
    Generated_Files out = emit_cpp(program, file, "t.idl");
    EXPECT_EQ(out.header.find("set_f("), std::string::npos);
}

} // namespace
} // namespace qvidl
