#include "qvplatform/win_clipboard.h"

#include "qvplatform/win_errors.h"
#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <string>

TEST(ClipboardFormat, OneIdPerNameFromC000)
{
    const UINT first = RegisterClipboardFormatA("ClipboardFormatTest first");
    const UINT second = RegisterClipboardFormatA("ClipboardFormatTest second");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(second, 0xFFFFu);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegisterClipboardFormatA("ClipboardFormatTest first"), first);
    EXPECT_EQ(RegisterClipboardFormatA("CLIPBOARDFORMATTEST FIRST"), first);

    char name[64] = {};
    EXPECT_EQ(GetClipboardFormatNameA(first, name, sizeof name), 25);
    EXPECT_STREQ(name, "ClipboardFormatTest first");
    // Only the low 16 bits name the format.
    EXPECT_EQ(GetClipboardFormatNameA(first | 0x12340000u, name, sizeof name), 25);
    // Cut to the buffer, terminated.
    EXPECT_EQ(GetClipboardFormatNameA(second, name, 6), 5);
    EXPECT_STREQ(name, "Clipb");
}

TEST(ClipboardFormat, BadNamesAndIdsFail)
{
    SetLastError(0);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(std::string(256, 'x').c_str()), 0u);
    EXPECT_NE(RegisterClipboardFormatA(std::string(255, 'y').c_str()), 0u);

    char name[16] = {};
    SetLastError(0);
    EXPECT_EQ(GetClipboardFormatNameA(CF_HDROP, name, sizeof name), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetClipboardFormatNameA(0xFFFF, name, sizeof name), 0);
    const UINT id = RegisterClipboardFormatA("ClipboardFormatTest size");
    EXPECT_EQ(GetClipboardFormatNameA(id, name, 0), 0);
    EXPECT_EQ(GetClipboardFormatNameA(id, nullptr, 16), 0);
}
