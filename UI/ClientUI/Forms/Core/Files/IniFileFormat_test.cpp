/*
 * Tests the INI format from three sides: text written by hand and read through QSettings, values
 * set through QSettings and compared with the bytes on disk, and a file in Qt's own form converted
 * in place. Each test has a scratch file of its own, so no settings cached for one path reach
 * another test.
 */
#include "IniFileFormat.h"

#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace
{
// Removes what an earlier run left, as QSettings would otherwise merge the old entries into the
// new ones.
QString Scratch(const char* name)
{
    const QString path = TestTempRoot() + QStringLiteral("/ini-") + QLatin1String(name) + QStringLiteral(".ini");
    QFile::remove(path);
    return path;
}

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it, and requires the
    // helper to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, so the caller's check for expected text fails
// rather than this helper.
QByteArray ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(IniFileFormat, ReadsWhatOtherProgramsWrite)
{
    EnsureTestApplication();
    const QString path = Scratch("read");
    // Mixes CR LF and LF endings. The blanks around "nameCount = 2" are dropped, while those
    // inside the quotes of name0 are kept.
    WriteText(path, "; a comment\r\n[Login History]\r\nnameCount = 2 \r\nname0=\"  spaced  \"\r\nname1='quoted'\r\n"
                    "name1=second\r\n\r\n[Language]\nLanguage=3\n[Empty Section]\nvalue=\n");
    QSettings ini(path, IniFileFormat());
    EXPECT_EQ(ini.value(QStringLiteral("Login History/nameCount")).toInt(), 2);
    EXPECT_EQ(ini.value(QStringLiteral("Login History/name0")).toString(), QStringLiteral("  spaced  "));
    // The first of repeated names counts.
    EXPECT_EQ(ini.value(QStringLiteral("Login History/name1")).toString(), QStringLiteral("quoted"));
    EXPECT_EQ(ini.value(QStringLiteral("Language/Language")).toInt(), 3);
    // A name with nothing after "=" is still a key, with an empty value.
    EXPECT_TRUE(ini.contains(QStringLiteral("Empty Section/value")));
}

TEST(IniFileFormat, WritesNamesAsTheyAreAndValuesInTheFormReadersTakeBack)
{
    EnsureTestApplication();
    const QString path = Scratch("write");
    const struct
    {
        const char* Name;
        QVariant Value;
        // The last two lines include the heading, which shows that it stands directly above the
        // section's first name.
        const char* Line;
    } cases[] = {
        {"Login History/name0", QStringLiteral("DOMAIN\\anna"), "name0=DOMAIN\\anna\r\n"},
        {"Login History/name1", QStringLiteral(" lead"), "name1=\" lead\"\r\n"},
        {"Login History/name2", QStringLiteral("\"q\""), "name2=\"\"q\"\"\r\n"},
        {"Login History/name3", QStringLiteral("two\nlines"), "name3=two lines\r\n"},
        {"RememberPassword/Remember", true, "[RememberPassword]\r\nRemember=1\r\n"},
        {"Language/Language", 2, "[Language]\r\nLanguage=2\r\n"},
    };
    {
        // The scope matters: the destructor saves the file that is read next.
        QSettings ini(path, IniFileFormat());
        for (const auto& c : cases)
            ini.setValue(QLatin1String(c.Name), c.Value);
    }
    const QByteArray text = ReadText(path);
    EXPECT_TRUE(text.contains("[Login History]\r\n")) << text.toStdString();
    // (Reading back is the other test's: QSettings keeps what this process
    // wrote in its cache.)
    for (const auto& c : cases)
        EXPECT_TRUE(text.contains(c.Line)) << c.Name << "\n" << text.toStdString();
}

TEST(IniFileFormat, AFileInQtsOwnFormIsConvertedOnce)
{
    EnsureTestApplication();
    const QString path = Scratch("convert");
    {
        QSettings old(path, QSettings::IniFormat);
        // In the converted file the first "=" ends the name, so the later one stays in the value;
        // the value ends in a quote but does not begin with one, so none is taken off.
        old.setValue(QStringLiteral("Login History/name0"), QStringLiteral("a, b = \"c\""));
        old.setValue(QStringLiteral("Login History/nameCount"), 1);
        old.setValue(QStringLiteral("RememberPassword/Remember"), true);
    }
    // Makes sure that Qt really wrote an escaped heading; without one the conversion would have
    // nothing to recognise.
    ASSERT_TRUE(ReadText(path).contains("[Login%20History]"));
    EXPECT_TRUE(ConvertQtIniFile(path));
    const QByteArray text = ReadText(path);
    EXPECT_FALSE(text.contains("%20")) << text.toStdString();
    QSettings ini(path, IniFileFormat());
    EXPECT_EQ(ini.value(QStringLiteral("Login History/name0")).toString(), QStringLiteral("a, b = \"c\""));
    EXPECT_EQ(ini.value(QStringLiteral("Login History/nameCount")).toInt(), 1);
    // Holds whether the value was stored as "1" or as "true", as QVariant reads both as true.
    EXPECT_TRUE(ini.value(QStringLiteral("RememberPassword/Remember")).toBool());
    // Nothing more to convert; a missing file is left alone.
    EXPECT_FALSE(ConvertQtIniFile(path));
    EXPECT_FALSE(ConvertQtIniFile(Scratch("missing")));
}
