// Run by ctest through cmake/qv-test-env.sh from a caller's environment
// that names a desktop (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM=xcb) and
// leak-check options of its own: the test process and what it starts must
// run offscreen, with the Qt leak-check exceptions and the caller's options.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

std::string OutputOf(const char* command)
{
    std::string output;
    if (FILE* pipe = popen(command, "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}
} // namespace

TEST(TestEnvironment, QtRunsOffscreenAlthoughTheCallerHasADisplay)
{
    int argc = 1;
    char name[] = "qv_test_environment_tests";
    char* argv[] = {name, nullptr};
    // With the caller's xcb and display this would abort: no X server.
    QGuiApplication application(argc, argv);
    EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
}

TEST(TestEnvironment, ProgramsTheTestStartsSeeNoDesktop)
{
    EXPECT_EQ(OutputOf("printf '%s|%s|%s' \"$QT_QPA_PLATFORM\" \"${DISPLAY-<unset>}\" "
                       "\"${WAYLAND_DISPLAY-<unset>}\""),
              "offscreen|<unset>|<unset>");
}

TEST(TestEnvironment, LeakExceptionsReachStartedProgramsBesideTheCallersOptions)
{
    const std::string options = Env("LSAN_OPTIONS");
    EXPECT_NE(options.find(std::string("suppressions=") + QV_LSAN_SUPPRESSIONS), std::string::npos)
        << options;
    EXPECT_NE(options.find("report_objects=1"), std::string::npos) << options;
    EXPECT_EQ(OutputOf("printf '%s' \"$LSAN_OPTIONS\""), options);
    std::ifstream file(QV_LSAN_SUPPRESSIONS);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("leak:libfontconfig.so"), std::string::npos);
    // ThreadSanitizer gets its exceptions (for Qt, which it cannot see into) the same way.
    EXPECT_NE(Env("TSAN_OPTIONS").find("qv-tsan.supp"), std::string::npos) << Env("TSAN_OPTIONS");
}
