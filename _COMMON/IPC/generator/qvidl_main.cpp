// qvidl: the generator of the IPC code. Run by the build for each
// description file:
//
//   qvidl [-I DIR]... [--root DIR] [--c-exports] --out-dir DIR [--depfile FILE] FILE.idl
//       writes DIR/<base>.h and DIR/<base>.cpp; the depfile names every
//       description read (imports included) for the build's dependencies.
//       --c-exports: the exported helpers outside a namespace get C
//       linkage (a program resolves them by their plain names).
//   qvidl [-I DIR]... --check-list LIST FILE.idl
//       compares the description with the list kept beside it.
//   qvidl [-I DIR]... --write-list FILE.idl
//       prints the list that matches the description.
//   qvidl [-I DIR]... --fuzz-table OUT.cpp FILE.idl...
//       writes the record fuzzer's table: every record and union that an
//       interface of the files carries.
//
// Exit status 0 on success, 1 on a wrong description (the message names
// the file and line), 2 on a wrong command line.

#include "Cpp_Emitter.h"
#include "Idl_Error.h"
#include "Idl_Loader.h"
#include "Idl_Manifest.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

int usage()
{
    std::cerr << "usage: qvidl [-I DIR]... [--root DIR] [--c-exports] --out-dir DIR [--depfile FILE] FILE.idl\n"
                 "       qvidl [-I DIR]... --check-list LIST FILE.idl\n"
                 "       qvidl [-I DIR]... --write-list FILE.idl\n"
                 "       qvidl [-I DIR]... --fuzz-table OUT.cpp FILE.idl...\n";
    return 2;
}

// Writes only when the content changed, so that an unchanged description
// does not rebuild what includes the header.
bool write_if_changed(const std::string& path, const std::string& text)
{
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
        {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text)
                return true;
        }
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !(out << text) || !out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string escape_make(const std::string& path)
{
    std::string out;
    for (char c : path)
    {
        if (c == ' ' || c == '#')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> include_dirs;
    std::string root, out_dir, depfile, check_list, input, fuzz_table;
    std::vector<std::string> more_inputs;
    bool write_list = false;
    qvidl::Emit_Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](std::string& target)
        {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (arg == "-I")
        {
            std::string dir;
            if (!value(dir))
                return usage();
            include_dirs.push_back(dir);
        }
        else if (arg == "--root")
        {
            if (!value(root))
                return usage();
        }
        else if (arg == "--out-dir")
        {
            if (!value(out_dir))
                return usage();
        }
        else if (arg == "--depfile")
        {
            if (!value(depfile))
                return usage();
        }
        else if (arg == "--check-list")
        {
            if (!value(check_list))
                return usage();
        }
        else if (arg == "--write-list")
            write_list = true;
        else if (arg == "--c-exports")
            options.c_exports = true;
        else if (arg == "--fuzz-table")
        {
            if (!value(fuzz_table))
                return usage();
        }
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (input.empty())
            input = arg;
        else if (!fuzz_table.empty())
            more_inputs.push_back(arg);
        else
            return usage();
    }
    if (!fuzz_table.empty())
    {
        if (input.empty())
            return usage();
        try
        {
            more_inputs.insert(more_inputs.begin(), input);
            std::vector<std::string> lines;
            for (const std::string& path : more_inputs)
            {
                qvidl::Idl_Program program(include_dirs);
                const std::vector<std::string> found = qvidl::wire_types({&program.load(path)});
                lines.insert(lines.end(), found.begin(), found.end());
            }
            std::sort(lines.begin(), lines.end());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
            if (!write_if_changed(fuzz_table, qvidl::emit_fuzz_table(lines)))
            {
                std::cerr << "qvidl: cannot write " << fuzz_table << "\n";
                return 1;
            }
            return 0;
        }
        catch (const qvidl::Idl_Error& error)
        {
            std::cerr << error.what() << "\n";
            return 1;
        }
    }
    if (input.empty() || (out_dir.empty() && check_list.empty() && !write_list))
        return usage();

    try
    {
        qvidl::Idl_Program program(include_dirs);
        const qvidl::Idl_File& file = program.load(input);
        if (write_list)
        {
            std::cout << qvidl::write_manifest(file);
            return 0;
        }
        if (!check_list.empty())
        {
            std::ifstream in(check_list, std::ios::binary);
            if (!in)
            {
                std::cerr << check_list << ":0: error: cannot read the list\n";
                return 1;
            }
            std::ostringstream text;
            text << in.rdbuf();
            auto problems = qvidl::check_manifest(file, check_list, text.str());
            for (const auto& p : problems)
                std::cerr << p << "\n";
            return problems.empty() ? 0 : 1;
        }
        std::string display = input;
        if (!root.empty())
        {
            std::string prefix = root.back() == '/' ? root : root + "/";
            if (display.rfind(prefix, 0) == 0)
                display = display.substr(prefix.size());
        }
        const qvidl::Generated_Files generated = qvidl::emit_cpp(program, file, display, options);
        const std::string base = out_dir + "/" + file.base_name;
        if (!write_if_changed(base + ".h", generated.header) ||
            !write_if_changed(base + ".cpp", generated.source))
        {
            std::cerr << "qvidl: cannot write " << base << ".h/.cpp\n";
            return 1;
        }
        if (!depfile.empty())
        {
            std::ostringstream dep;
            dep << escape_make(base + ".h") << " " << escape_make(base + ".cpp") << ":";
            for (const auto& path : program.file_paths())
                dep << " \\\n  " << escape_make(path);
            dep << "\n";
            if (!write_if_changed(depfile, dep.str()))
            {
                std::cerr << "qvidl: cannot write " << depfile << "\n";
                return 1;
            }
        }
        return 0;
    }
    catch (const qvidl::Idl_Error& error)
    {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
