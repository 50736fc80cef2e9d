// The translation files against the program's sources: lupdate, run over
// the sources the build gives it, finds every translatable text; each
// language file the program ships must hold each of them, translated, with
// the same placeholders. A text added to the sources fails here until the
// files are brought up to date (building QVUser_lupdate) and translated.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

namespace
{
struct TTsMessage
{
    bool Finished = false;
    QStringList Translations; // one, or the plural forms
};

// context, source and disambiguation comment: what identifies a message.
using TTsMessages = std::map<QString, TTsMessage>;

QString Key(const QString& context, const QString& source, const QString& comment)
{
    return context + u'\x4' + source + u'\x4' + comment;
}

QString SourceOf(const QString& key)
{
    return key.section(u'\x4', 1, 1);
}

// The text of the current element; control characters are written as
// <byte value="xd"/> inside it.
QString ReadElementText(QXmlStreamReader& reader)
{
    QString text;
    const QString element = reader.name().toString();
    while (!reader.atEnd())
    {
        reader.readNext();
        if (reader.isCharacters())
            text += reader.text();
        else if (reader.isStartElement() && reader.name() == QStringLiteral("byte"))
            text += QChar(reader.attributes().value(QStringLiteral("value")).mid(1).toUInt(nullptr, 16));
        else if (reader.isEndElement() && reader.name() == element)
            break;
    }
    return text;
}

TTsMessages ReadTsFile(const QString& path, QString& error)
{
    TTsMessages messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        error = QStringLiteral("cannot open ") + path;
        return messages;
    }
    QXmlStreamReader reader(&file);
    QString context;
    QString source;
    QString comment;
    TTsMessage message;
    while (!reader.atEnd())
    {
        reader.readNext();
        if (reader.isStartElement())
        {
            const QStringView name = reader.name();
            if (name == QStringLiteral("name"))
                context = ReadElementText(reader);
            else if (name == QStringLiteral("message"))
            {
                source.clear();
                comment.clear();
                message = TTsMessage();
            }
            else if (name == QStringLiteral("source"))
                source = ReadElementText(reader);
            else if (name == QStringLiteral("comment"))
                comment = ReadElementText(reader);
            else if (name == QStringLiteral("translation"))
            {
                const QString type = reader.attributes().value(QStringLiteral("type")).toString();
                message.Finished = type.isEmpty();
                if (reader.attributes().value(QStringLiteral("numerus")) == QStringLiteral("yes"))
                    continue; // the forms follow as numerusform elements
                message.Translations << ReadElementText(reader);
            }
            else if (name == QStringLiteral("numerusform"))
                message.Translations << ReadElementText(reader);
        }
        else if (reader.isEndElement() && reader.name() == QStringLiteral("message"))
            messages[Key(context, source, comment)] = message;
    }
    if (reader.hasError())
        error = path + QStringLiteral(": ") + reader.errorString();
    return messages;
}

// The fields a text is filled in with: printf style and QString::arg.
QStringList Placeholders(const QString& text)
{
    static const QRegularExpression field(QStringLiteral("%(?:[0-9]+|[sd])"));
    QStringList found;
    for (const QRegularExpressionMatch& match : field.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}
} // namespace

TEST(TDictionaryFiles, EveryTranslatableTextIsTranslatedInEachShippedLanguage)
{
    QTemporaryDir folder(QString::fromStdString(testing::TempDir()) + QStringLiteral("/lupdate-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString found = folder.filePath(QStringLiteral("found.ts"));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QString::fromUtf8(QT_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("@") + QString::fromUtf8(QVUSER_TRANSLATED_SOURCES_LIST),
                   QStringLiteral("-ts"), found});
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << "lupdate did not end";
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    QString error;
    const TTsMessages texts = ReadTsFile(found, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The sources hold texts of the main window, the log-on and the popups.
    ASSERT_GT(texts.size(), 200u);
    ASSERT_EQ(texts.count(Key(QStringLiteral("TUserMainForm"), QStringLiteral("&File"), QString())), 1u);
    ASSERT_EQ(texts.count(Key(QStringLiteral("TLoginDlg"), QStringLiteral("&Login:"), QString())), 1u);

    const QStringList files =
        QDir(QString::fromUtf8(QVUSER_TRANSLATIONS_DIR))
            .entryList({QStringLiteral("QVUser_*.ts")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 2) << "English and German";
    for (const QString& name : files)
    {
        const TTsMessages language = ReadTsFile(
            QString::fromUtf8(QVUSER_TRANSLATIONS_DIR) + QStringLiteral("/") + name, error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QStringList faults;
        for (const auto& [key, text] : texts)
        {
            const auto entry = language.find(key);
            const QString source = SourceOf(key);
            if (entry == language.end())
                faults << QStringLiteral("missing: ") + source;
            else if (!entry->second.Finished || entry->second.Translations.isEmpty())
                faults << QStringLiteral("not translated: ") + source;
            else
                for (const QString& translation : entry->second.Translations)
                    if (translation.isEmpty() || Placeholders(translation) != Placeholders(source))
                        faults << QStringLiteral("empty or other placeholders: ") + source;
        }
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ", " << faults.size() << " faults:\n"
                                      << faults.mid(0, 20).join(u'\n').toStdString();
    }
}
