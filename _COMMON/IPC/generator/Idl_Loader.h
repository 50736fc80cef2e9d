#pragma once

// Loads a description file with everything it imports and resolves every
// name, so that the emitters get a checked model: each named type points at
// its declaration, union arms have their values, interfaces and module
// definitions are complete and sorted. Every fault is an Idl_Error with the
// file and line of the row that causes it.

#include "Idl_Model.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvidl
{

class Idl_Program final
{
public:
    // Reads a file's text; the default reads from disk and returns false when
    // the file cannot be opened. Tests pass their own.
    using Reader = std::function<bool(const std::string& path, std::string& text)>;

    Idl_Program(std::vector<std::string> include_dirs, Reader reader = {});

    // Loads `path` and its imports, then resolves and checks the lot.
    // Returns the file asked for; the others stay owned by the program.
    const Idl_File& load(const std::string& path);

    // Every file read, the main one included (for dependency files).
    std::vector<std::string> file_paths() const;

    // Declarations of `file` ordered so that each comes after what it holds by value.
    std::vector<const Idl_Decl*> ordered_decls(const Idl_File& file) const;

private:
    Idl_File& read(const std::string& path, const Idl_Location* imported_from);
    std::string find_import(const std::string& name, const Idl_File& from,
                            const Idl_Location& where) const;
    void index(Idl_File& file);
    void resolve(Idl_File& file);
    void resolve_type(Idl_Type& type, const std::string& ns, const Idl_File& file);
    void check_union(Idl_Decl& decl);
    void check_interface(Idl_Interface& iface, const Idl_File& file);
    void check_module(Idl_Module& module, const Idl_File& file);
    void check_printers(const Idl_Decl& decl);
    bool visible(const Idl_File& from, const Idl_File& target) const;

    std::vector<std::string> include_dirs_;
    Reader reader_;
    std::vector<std::unique_ptr<Idl_File>> files_;
    std::map<std::string, Idl_File*> by_path_;
    std::map<std::string, const Idl_Decl*> decls_; // qualified name
    std::map<const Idl_Decl*, const Idl_File*> decl_file_;
    std::map<std::string, const Idl_Interface*> interfaces_; // qualified name
    std::map<const Idl_Interface*, const Idl_File*> interface_file_;
    std::map<std::string, Idl_Location> cpp_names_; // every name a namespace gets
    std::vector<std::string> loading_;              // import chain, for cycles
};

} // namespace qvidl
