#pragma once

// Test support: a scratch folder of one test, under the test executable's
// QV_TEST_TMP (tests of one executable run in parallel, so each test makes
// its own), removed with everything in it at the end of the test.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

class ESL_Temp_Dir final
{
public:
    ESL_Temp_Dir()
    {
        const char* root = getenv("QV_TEST_TMP");
        std::string base = root && *root ? root : std::filesystem::temp_directory_path().string();
        std::error_code ignored;
        std::filesystem::create_directories(base, ignored);
        const std::string pattern = base + "/esl_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path_ = name.data();
        EXPECT_FALSE(path_.empty()) << "no scratch folder under " << base;
    }
    ~ESL_Temp_Dir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

    ESL_Temp_Dir(const ESL_Temp_Dir&) = delete;
    ESL_Temp_Dir& operator=(const ESL_Temp_Dir&) = delete;

    const std::string& path() const { return path_; }

    // Writes a file of the folder (binary, exactly these bytes); its full path.
    std::string write(const std::string& name, const std::string& contents) const
    {
        std::string file_name = path_ + "/" + name;
        FILE* file = fopen(file_name.c_str(), "wb");
        EXPECT_NE(nullptr, file) << file_name;
        if (file)
        {
            fwrite(contents.data(), 1, contents.size(), file);
            fclose(file);
        }
        return file_name;
    }

    // The whole contents of a file, empty when it cannot be read.
    static std::string read(const std::string& file_name)
    {
        std::string contents;
        FILE* file = fopen(file_name.c_str(), "rb");
        if (!file)
            return contents;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
            contents.append(buffer, n);
        fclose(file);
        return contents;
    }

private:
    std::string path_;
};
