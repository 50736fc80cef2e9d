/*
 * Keeps the place and message of a failed toolkit call as its own strings; null texts become empty
 * ones.
 */
#include "TSipError.h"

#include <sstream>

TSipError::TSipError(const char* file, int line, const char* message)
    : file_(file ? file : ""), line_(line), message_(message ? message : "")
{
}

std::string TSipError::Report() const
{
    std::ostringstream out;
    out << "error: exception occured in the file " << file_ << ", line " << line_
        << ", message: " << message_ << std::endl;
    return out.str();
}
