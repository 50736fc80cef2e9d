#include "GsfLibrary.h"

#include <gtest/gtest.h>

// The library loads by the name the build found, with every function the
// store calls, once: the same table on every call. A function left
// unresolved would be a crash at the store's first read or write.
TEST(GsfLibrary, LoadsOnceWithEveryFunction)
{
    const TGsfLibrary* library = GsfLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GsfLibrary(), library);
    const void* functions[] = {
        reinterpret_cast<const void*>(library->InfileNumChildren),
        reinterpret_cast<const void*>(library->InfileChildByIndex),
        reinterpret_cast<const void*>(library->InfileNameByIndex),
        reinterpret_cast<const void*>(library->InfileGetType),
        reinterpret_cast<const void*>(library->InputSize),
        reinterpret_cast<const void*>(library->InputRead),
        reinterpret_cast<const void*>(library->InputStdioNew),
        reinterpret_cast<const void*>(library->InfileMsoleNew),
        reinterpret_cast<const void*>(library->OutfileNewChild),
        reinterpret_cast<const void*>(library->OutputWrite),
        reinterpret_cast<const void*>(library->OutputClose),
        reinterpret_cast<const void*>(library->OutputStdioNew),
        reinterpret_cast<const void*>(library->OutfileMsoleNew),
    };
    for (const void* function : functions)
        EXPECT_NE(function, nullptr);
    // The storage type is a registered type of the library's.
    EXPECT_NE(library->InfileGetType(), G_TYPE_INVALID);
}
