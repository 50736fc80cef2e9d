#pragma once

// Writes the C++ of one description file: a header with the types, the
// declarations of their routines, free, text and print functions and the
// interface classes, and a source file with their bodies, the proxies, the
// skeletons and the member tables.

#include "Idl_Loader.h"
#include "Idl_Model.h"

#include <string>
#include <vector>

namespace qvidl
{

// What generated code asks of the runtime header (IPC_RUNTIME_VERSION).
constexpr int generator_runtime_version = 3;

struct Generated_Files
{
    std::string header; // <base>.h
    std::string source; // <base>.cpp
};

struct Emit_Options
{
    // The exported helpers of the global namespace get C linkage, so that a
    // program resolves them by their plain names; those inside a namespace
    // stay C++ symbols.
    bool c_exports = false;
};

// `display_path` is the description's name as the first line of each file
// shows it (relative to the source tree).
Generated_Files emit_cpp(const Idl_Program& program, const Idl_File& file,
                         const std::string& display_path, const Emit_Options& options = {});

// Every record and union that an interface of `files` carries as a
// member's argument or result: the types a peer can make us decode. One
// line per type, "<qualified name> <header base name> <print>", where
// print is 1 when the type has a printer; sorted, without repeats.
std::vector<std::string> wire_types(const std::vector<const Idl_File*>& files);

// The source of the record fuzzer's table (IPC_Fuzz_Record.h) over the
// lines of wire_types.
std::string emit_fuzz_table(const std::vector<std::string>& wire_type_lines);

} // namespace qvidl
