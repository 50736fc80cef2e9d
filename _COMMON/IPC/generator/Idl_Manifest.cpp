/*
 * Compares an interface description with the list kept beside it and can write such a list from
 * the description. check_manifest reads the list row by row into two maps, one of counts and one
 * of names, and only then compares both with what count_declarations and names_of draw from the
 * file. write_manifest prints the same two kinds of row, so the plural count words and the
 * singular kind words must stay the same in both functions.
 */
#include "Idl_Manifest.h"

#include <map>
#include <set>
#include <sstream>

namespace qvidl
{

namespace
{

// These words begin the name rows, so they must match the kinds that check_manifest accepts.
const char* kind_word(Decl_Kind kind)
{
    switch (kind)
    {
    case Decl_Kind::Enum:
        return "enum";
    case Decl_Kind::Record:
        return "record";
    case Decl_Kind::Union:
        return "union";
    }
    return "?";
}

// Builds keys such as "record A::B" in the form check_manifest builds from a row. The kind is part
// of the key, so a record turned into a union shows up as a difference.
std::set<std::string> names_of(const Idl_File& file)
{
    std::set<std::string> names;
    for (const auto& decl : file.decls)
        if (!decl->synthetic)
            names.insert(std::string(kind_word(decl->kind)) + " " + decl->qualified());
    for (const auto& iface : file.interfaces)
        names.insert("interface " + iface->qualified());
    for (const auto& module : file.modules)
        names.insert("module " + module->qualified());
    return names;
}

} // namespace

std::vector<std::string> check_manifest(const Idl_File& file, const std::string& list_path,
                                        const std::string& list_text)
{
    std::vector<std::string> problems;
    const Idl_Counts counts = count_declarations(file);
    // The plural words tell a count row from a name row: "records 2" is found here, "record TID"
    // is not.
    const std::map<std::string, int> actual = {{"records", counts.records},
                                               {"unions", counts.unions},
                                               {"enums", counts.enums},
                                               {"interfaces", counts.interfaces},
                                               {"modules", counts.modules}};
    std::map<std::string, int> listed_counts;
    std::map<std::string, int> listed_names; // name -> line
    std::istringstream in(list_text);
    std::string line;
    int number = 0;
    auto problem = [&](int at, const std::string& text)
    { problems.push_back(list_path + ":" + std::to_string(at) + ": error: " + text); };
    while (std::getline(in, line))
    {
        ++number;
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line = line.substr(0, hash);
        std::istringstream words(line);
        std::string first, second, extra;
        if (!(words >> first))
            continue;
        words >> second;
        if (words >> extra || second.empty())
        {
            problem(number, "expected '<kind> <name>' or '<kinds> <count>'");
            continue;
        }
        if (actual.count(first))
        {
            try
            {
                // A later row for the same kind replaces the earlier count. Text without a number
                // and numbers too large for int both throw and are reported below.
                listed_counts[first] = std::stoi(second);
            }
            catch (const std::exception&)
            {
                problem(number, "'" + second + "' is no count");
            }
            continue;
        }
        if (first != "record" && first != "union" && first != "enum" && first != "interface" &&
            first != "module")
        {
            problem(number, "unknown kind '" + first + "'");
            continue;
        }
        // A name listed twice keeps the line of its first row.
        listed_names.emplace(first + " " + second, number);
    }
    for (const auto& [kind, count] : actual)
    {
        auto it = listed_counts.find(kind);
        // A kind without a count row counts as 0, so it may be left out when the file has none.
        const int listed = it == listed_counts.end() ? 0 : it->second;
        if (listed != count)
            problem(0, file.path + " describes " + std::to_string(count) + " " + kind +
                           ", the list says " + std::to_string(listed));
    }
    // Names are compared both ways because a rename leaves the counts equal: it gives one name
    // listed but not described and one described but not listed.
    const std::set<std::string> names = names_of(file);
    for (const auto& [name, at] : listed_names)
        if (!names.count(name))
            problem(at, "'" + name + "' is listed but " + file.path + " does not describe it");
    for (const auto& name : names)
        if (!listed_names.count(name))
            problem(0, "'" + name + "' is described in " + file.path + " but not listed");
    return problems;
}

std::string write_manifest(const Idl_File& file)
{
    const Idl_Counts counts = count_declarations(file);
    std::ostringstream out;
    out << "# What " << file.base_name << ".idl describes; the tests fail when the two part.\n";
    out << "records " << counts.records << "\nunions " << counts.unions << "\nenums "
        << counts.enums << "\ninterfaces " << counts.interfaces << "\nmodules " << counts.modules
        << "\n";
    // Records made for union arms are left out, as in count_declarations and names_of.
    for (const auto& decl : file.decls)
        if (!decl->synthetic)
            out << kind_word(decl->kind) << " " << decl->qualified() << "\n";
    for (const auto& iface : file.interfaces)
        out << "interface " << iface->qualified() << "\n";
    for (const auto& module : file.modules)
        out << "module " << module->qualified() << "\n";
    return out.str();
}

} // namespace qvidl
