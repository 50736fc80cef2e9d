#pragma once

// TSipError: thrown by value where a toolkit call fails inside the profile
// manager and the sessions; caught by reference, the catcher logs Report()
// at error level through "SIP".

#include <string>

class TSipError
{
public:
    // file and message may be null.
    TSipError(const char* file, int line, const char* message);
    virtual ~TSipError() = default;

    // "error: exception occured in the file <file>, line <line>, message:
    // <message>" and a line end.
    virtual std::string Report() const;

private:
    std::string file_;
    int line_;
    std::string message_;
};
