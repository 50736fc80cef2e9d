#pragma once

// A terminal without a console whose output goes to a temporary file the
// test reads back, with the foundation library's managers running.

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Shell.h"
#include "TTerminal.h"

class TerminalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        output_ = tmpfile();
        ASSERT_NE(output_, nullptr);
        terminal_ = std::make_unique<TTerminal>(nullptr, output_);
    }
    void TearDown() override
    {
        terminal_.reset();
        fclose(output_);
    }

    // What the terminal printed since the last call.
    std::string Output()
    {
        struct stat info{};
        fstat(fileno(output_), &info);
        std::string text(static_cast<size_t>(info.st_size), '\0');
        const ssize_t got = pread(fileno(output_), text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        const std::string fresh = text.substr(std::min(read_, text.size()));
        read_ = text.size();
        return fresh;
    }
    std::string Run(const std::string& line)
    {
        Output();
        terminal_->GetShell().ExecuteLine(line.c_str());
        return Output();
    }

    FILE* output_ = nullptr;
    std::unique_ptr<TTerminal> terminal_;
    size_t read_ = 0;
};
