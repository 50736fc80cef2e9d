#pragma once

// Writes the C++ of one description file: a header with the types, the
// declarations of their routines, free, text and print functions and the
// interface classes, and a source file with their bodies, the proxies, the
// skeletons and the member tables.

#include "Idl_Loader.h"
#include "Idl_Model.h"

#include <string>

namespace qvidl
{

// What generated code asks of the runtime header (IPC_RUNTIME_VERSION).
constexpr int generator_runtime_version = 2;

struct Generated_Files
{
    std::string header; // <base>.h
    std::string source; // <base>.cpp
};

// `display_path` is the description's name as the first line of each file
// shows it (relative to the source tree).
Generated_Files emit_cpp(const Idl_Program& program, const Idl_File& file,
                         const std::string& display_path);

} // namespace qvidl
