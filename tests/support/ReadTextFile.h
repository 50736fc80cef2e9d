#pragma once

// A file's whole text, for tests that read what a program wrote (a log, a
// trace, a journal); empty when the file is missing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
