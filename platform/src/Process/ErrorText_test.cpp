#include "qvplatform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string allocated_text(DWORD code)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                                   nullptr);
    if (n == 0)
        return {};
    std::string result(text, n);
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}
} // namespace

TEST(FormatMessageA, EveryKnownCodeHasTextEndingInLineBreak)
{
    const DWORD codes[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                           ERROR_NOT_OWNER, ERROR_TOO_MANY_POSTS, ERROR_MORE_DATA, ERROR_TIMEOUT, ERROR_BADKEY};
    for (DWORD code : codes)
    {
        const std::string text = allocated_text(code);
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    }
    for (DWORD code = 10035; code <= 10071; ++code)
        EXPECT_FALSE(allocated_text(code).empty()) << code;
    for (DWORD code : {10004u, 10009u, 10013u, 10014u, 10022u, 10024u, 11001u, 11002u, 11003u, 11004u})
        EXPECT_FALSE(allocated_text(code).empty()) << code;
}

TEST(FormatMessageA, TimedOutTextReadsAsOriginal)
{
    EXPECT_EQ(allocated_text(WSAETIMEDOUT),
              "A connection attempt failed because the connected party did not properly respond after a period of "
              "time, or established connection failed because connected host has failed to respond.\r\n");
}

TEST(FormatMessageA, CallerBufferMustHoldTextAndTerminator)
{
    char buffer[64];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer,
                                   sizeof(buffer), nullptr);
    EXPECT_EQ(std::string(buffer), "Access is denied.\r\n");
    EXPECT_EQ(n, 19u);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 19, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FormatMessageA, UnknownCodeHasNoText)
{
    EXPECT_TRUE(allocated_text(10000).empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessageA, EveryCodeTheLibraryReportsHasAText)
{
    // Every code this library sets as the last error or returns.
    const DWORD codes[] = {
        ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
        ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY,
        ERROR_INVALID_DATA, ERROR_OUTOFMEMORY, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
        ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME, ERROR_ALREADY_EXISTS, ERROR_FILENAME_EXCED_RANGE,
        ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_NOT_OWNER, ERROR_TOO_MANY_POSTS, ERROR_MR_MID_NOT_FOUND,
        ERROR_IO_PENDING, ERROR_BADKEY, ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_KEY_DELETED,
        ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE, ERROR_TLW_WITH_WSCHILD, ERROR_CANNOT_FIND_WND_CLASS,
        ERROR_WINDOW_OF_OTHER_THREAD, ERROR_CLASS_ALREADY_EXISTS, ERROR_CLASS_DOES_NOT_EXIST,
        ERROR_CLASS_HAS_WINDOWS, ERROR_INVALID_THREAD_ID, ERROR_NOT_ENOUGH_QUOTA, WSAVERNOTSUPPORTED,
        WSANOTINITIALISED, WSASYSCALLFAILURE, WSA_E_CANCELLED,
    };
    for (DWORD code : codes)
        EXPECT_GT(allocated_text(code).size(), 2u) << code;
    EXPECT_EQ(allocated_text(ERROR_INVALID_WINDOW_HANDLE), "The window handle is not valid.\r\n");
}
