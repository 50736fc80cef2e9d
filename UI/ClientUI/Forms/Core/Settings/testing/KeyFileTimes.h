#pragma once

// For unit tests: the key files (key.reg) of a registry hive below one key,
// their modification times set back to a fixed past time, and the keys whose
// file was written or touched since. The registry moves a key file's time on
// every value write, even one that changes nothing, so a key that is not
// among the moved ones had no write at all. Header only.

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TKeyFileTimes final
{
public:
    // hiveVariable names the environment variable of the hive's folder
    // ("QV_REGISTRY_HKCU"); key is a path of plain names (letters, digits,
    // '_', '-'), whose folders are the names in lower case.
    TKeyFileTimes(const char* hiveVariable, const QString& key)
    {
        const char* hive = std::getenv(hiveVariable);
        FRoot = std::filesystem::path(hive != nullptr ? hive : "");
        for (const QString& name : key.split(u'\\', Qt::SkipEmptyParts))
            FRoot /= name.toLower().toStdString();
    }

    void SetBack() const
    {
        for (const std::filesystem::path& file : KeyFiles())
            std::filesystem::last_write_time(file, FPast);
    }

    // The moved keys as folder paths below the key ("" for the key itself,
    // "main/sub" for Main\Sub), new key files included.
    std::vector<std::string> Moved() const
    {
        std::vector<std::string> moved;
        for (const std::filesystem::path& file : KeyFiles())
        {
            if (std::filesystem::last_write_time(file) == FPast)
                continue;
            const std::string folder = std::filesystem::relative(file.parent_path(), FRoot).generic_string();
            moved.push_back(folder == "." ? std::string() : folder);
        }
        std::sort(moved.begin(), moved.end());
        return moved;
    }

    // The text of a sub-key's file ("main/sub"; "" for the key itself).
    std::string FileText(const QString& folder) const
    {
        std::ifstream in(FRoot / folder.toStdString() / "key.reg", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::vector<std::filesystem::path> KeyFiles() const
    {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(FRoot, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "key.reg")
                files.push_back(it->path());
        return files;
    }

    std::filesystem::path FRoot;
    // Whole seconds, ten years back: kept exactly by every file system.
    const std::filesystem::file_time_type FPast =
        std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now()) -
        std::chrono::hours(24 * 365 * 10);
};
