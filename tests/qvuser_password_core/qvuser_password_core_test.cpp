// The client program run in this process, offscreen, started without
// credentials: the user types the password into the log-on dialog key by
// key and logs on. A core of the logged-on process, written with gcore,
// holds no copy of the password, neither as UTF-8 (the library's records)
// nor as UTF-16 (Qt's strings). The test keeps its own copy in memory that
// cores leave out, and writes the stand-in's fixture from there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CountInFile.h"
#include "Eventually.h"
#include "QVUserProgram.h"
#include "QVUserProgramThread.h"
#include "ReadTextFile.h"
#include "SanitizerBuild.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "qvplatform/secret_memory.h"


// The helpers serve the plain build's check only.
#if !QV_SANITIZER_BUILD
namespace
{
// The window's after-log-on sequence ended (KM_LOGIN armed its connection
// check); the window shows before that, while the directory fills.
bool LogOnSequenceEnded(const TUserMainForm& form)
{
    const auto* check = form.findChild<QTimer*>(QStringLiteral("ConnectionCheckTimer"));
    return check != nullptr && check->isActive();
}

namespace fs = std::filesystem;

// Random letters and digits, with their UTF-16 form beside them, in
// memory a core leaves out.
class TSecretPassword final
{
public:
    static constexpr size_t Length = 24;

    TSecretPassword() : FBlock(static_cast<char*>(QvSecretAlloc(Size)))
    {
        if (FBlock == nullptr)
            return;
        static const char Alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
        std::random_device source;
        for (size_t i = 0; i < Length; ++i)
        {
            FBlock[i] = Alphabet[source() % (sizeof(Alphabet) - 1)];
            FBlock[Length + 2 * i] = FBlock[i];
        }
    }
    ~TSecretPassword() { QvSecretFree(FBlock, Size); }
    TSecretPassword(const TSecretPassword&) = delete;
    TSecretPassword& operator=(const TSecretPassword&) = delete;

    bool Valid() const { return FBlock != nullptr; }
    char At(size_t i) const { return FBlock[i]; }
    const char* Utf8() const { return FBlock; }
    const char* Utf16() const { return FBlock + Length; } // little-endian, 2 * Length bytes

private:
    static constexpr size_t Size = 3 * Length;
    char* FBlock;
};

// alice of the demo fixture with the secret password, written straight
// from the secret memory.
bool WriteFixture(const fs::path& path, const TSecretPassword& password)
{
    const std::string text = ReadTextFile(QV_PBX_FIXTURE);
    const std::string line = "password = wonderland";
    const size_t at = text.find(line);
    if (at == std::string::npos)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string before = text.substr(0, at) + "password = ";
    const std::string after = text.substr(at + line.size());
    const bool written = ::write(fd, before.data(), before.size()) == static_cast<ssize_t>(before.size()) &&
                         ::write(fd, password.Utf8(), TSecretPassword::Length) ==
                             static_cast<ssize_t>(TSecretPassword::Length) &&
                         ::write(fd, after.data(), after.size()) == static_cast<ssize_t>(after.size());
    return ::close(fd) == 0 && written;
}

// Program thread only.
QWidget* LoginDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("LoginDlg") && widget->isVisible())
            return widget;
    return nullptr;
}

// Program thread only: one key press and release, as the keyboard gives it.
void TypeKey(QWidget* target, char c)
{
    const bool digit = c >= '0' && c <= '9';
    const int key = digit ? Qt::Key_0 + (c - '0')
                          : Qt::Key_A + ((c >= 'a' ? c - 'a' : c - 'A'));
    const Qt::KeyboardModifiers modifiers = c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(QLatin1Char(c)));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(QLatin1Char(c)));
    QCoreApplication::sendEvent(target, &release);
}
} // namespace
#endif

TEST(QVUserPasswordCore, APasswordTypedIntoTheLogOnDialogIsInNoCoreOfTheLoggedOnProgram)
{
#if QV_SANITIZER_BUILD
    GTEST_SKIP() << "a core of a sanitized process maps terabytes of shadow memory; the plain build checks this";
#else
    if (std::system("command -v gcore >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gcore (gdb) is not installed";
    const TSecretPassword password;
    ASSERT_TRUE(password.Valid());

    // Disk, not the memory file system of the test's stores: a core of
    // this process is hundreds of megabytes.
    std::string pattern = std::string(QV_CORE_FOLDER) + "/core.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    struct TRemoveAtEnd
    {
        fs::path Folder;
        ~TRemoveAtEnd() { fs::remove_all(Folder); }
    } removeAtEnd{folder};

    const fs::path fixture = folder / "alice.ini";
    ASSERT_TRUE(WriteFixture(fixture, password));
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, fixture.string(), ""});
    setenv("QV_APP_PORT_0", std::to_string(pbx.port(AT_SC)).c_str(), 1);
    setenv("QV_APP_PORT_17", std::to_string(pbx.port(AT_FILE_MANAGER)).c_str(), 1);
    setenv("QV_APP_PORT_20", std::to_string(pbx.port(AT_CLIENT_GATE)).c_str(), 1);

    std::string programName = "QVUser";
    char* argv[] = {programName.data(), nullptr};
    int argc = 1;
    QApplication application(argc, argv);

    int found = -1;
    bool canaryFound = false;
    // Made at run time, so only the heap holds it.
    const std::string canary = "canary-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()());
    std::string gcoreOutput;
    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return LoginDialog() != nullptr; }).value_or(false); },
                               60))
            << "no log-on dialog";
        const std::optional<bool> typed = OnProgramThread([&password] {
            QWidget* dialog = LoginDialog();
            auto* login = dialog->findChild<QComboBox*>(QStringLiteral("cbLogin"));
            auto* server = dialog->findChild<QComboBox*>(QStringLiteral("cbURL"));
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("ePassword"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK"));
            if (login == nullptr || server == nullptr || field == nullptr || ok == nullptr)
                return false;
            login->setEditText(QStringLiteral("alice"));
            server->setEditText(QStringLiteral("127.0.0.1"));
            field->setFocus();
            for (size_t i = 0; i < TSecretPassword::Length; ++i)
                TypeKey(field, password.At(i));
            const bool all = field->text().size() == static_cast<qsizetype>(TSecretPassword::Length);
            QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            return all;
        });
        ASSERT_TRUE(typed.value_or(false)) << "the password did not reach the dialog's field";
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] {
                       TUserMainForm* form = MainForm();
                       return form != nullptr && form->isVisible() && form->CurrentPage() == pgLoggedIn &&
                      LogOnSequenceEnded(*form);
                   })
                .value_or(false);
        }, 60)) << "not logged on";

        // gdb attaches to this process from a child: allowed where ptrace
        // is limited to descendants only once this process names it.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const fs::path core = folder / "core";
        const std::string command = "gcore -o " + core.string() + " " + std::to_string(getpid()) + " >" +
                                    (folder / "gcore.out").string() + " 2>&1";
        const int status = std::system(command.c_str());
        gcoreOutput = ReadTextFile(folder / "gcore.out");
        ASSERT_EQ(status, 0) << gcoreOutput;
        const fs::path written = core.string() + "." + std::to_string(getpid());
        ASSERT_TRUE(fs::exists(written)) << gcoreOutput;
        ASSERT_GT(fs::file_size(written), 0u);
        const std::vector<int> counts =
            CountInFile(written, {std::string_view(password.Utf8(), TSecretPassword::Length),
                                  std::string_view(password.Utf16(), 2 * TSecretPassword::Length), canary});
        found = counts[0] < 0 ? -1 : counts[0] + counts[1];
        // The search itself works: a text of ordinary memory is found.
        canaryFound = counts[2] > 0;
        fs::remove(written);
    });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    script.join();

    EXPECT_TRUE(canaryFound) << "the core does not hold this process's memory";
    EXPECT_EQ(found, 0) << "copies of the password in the core";
    EXPECT_EQ(exitCode, 0);
#endif
}
