#include "QtMessageRouting.h"

#include "testing/ClientLibraryTestSupport.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
Q_LOGGING_CATEGORY(TestPlatformCategory, "qt.qpa.test")

bool HasDebugLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
} // namespace

// Qt's notes go to the debug output at level 2 (not printed by default),
// its critical messages at level 0, a category's name in front; after the
// routing ends Qt's own handler has them again.
TEST(QtMessageRouting, QtsNotesGoToTheDebugLevelAndItsCriticalMessagesStayVisible)
{
    TFakeClientLibrary library;
    TFakeClientLibraryScope scope(library);
    {
        const TQtMessageRouting routing;
        qWarning("This plugin does not support propagateSizeHints()");
        qCWarning(TestPlatformCategory, "no system tray");
        qCritical("the display went away");
    }
    qWarning("after the routing");
    EXPECT_TRUE(HasDebugLine(library.DebugLines, "qt/2/This plugin does not support propagateSizeHints()"));
    EXPECT_TRUE(HasDebugLine(library.DebugLines, "qt/2/qt.qpa.test: no system tray"));
    EXPECT_TRUE(HasDebugLine(library.DebugLines, "qt/0/the display went away"));
    EXPECT_FALSE(HasDebugLine(library.DebugLines, "qt/2/after the routing"));
}
