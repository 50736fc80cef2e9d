#include "QVUserGraphicRes.h"

#include "AssertionFailed.h"
#include "ClientPresenceCommon.h"
#include "QtTestApplication.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QUuid>

#include <gtest/gtest.h>

using namespace QVUserGraphicRes;

namespace
{
// The program's own resources loaded for one test, freed afterwards.
class GraphicRes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        InitQVUserGraphicRes();
    }
    void TearDown() override { FinalizeQVUserGraphicRes(); }
};

template <class Set>
QStringList PatternsOf()
{
    Set set;
    QStringList patterns;
    set.GetNamePatterns(patterns);
    return patterns;
}

QStringList Expand(const QStringList& patterns, const QString& letter)
{
    QStringList names;
    for (const QString& pattern : patterns)
        names << FormatGraphicName(pattern, letter);
    return names;
}

TEST_F(GraphicRes, ListedSetsNameTheirPicturesInOrder)
{
    struct Case
    {
        const char* set;
        QStringList patterns;
        QStringList expected;
    } cases[] = {
        {"alert", PatternsOf<TPresenceAlertImages>(), {"ID_ALERTSIGN_%s"}},
        {"voicemail",
         PatternsOf<TVoicemail>(),
         {"ID_VM_VM_24x24_%s", "ID_VM_VM_20x20_%s", "ID_VM_PRIVATE_%s", "ID_VM_URGENT_%s", "ID_VM_PRIVATE_G_%s",
          "ID_VM_URGENT_G_%s", "ID_VM_NOTES_%s", "ID_VM_SETUP_%s", "ID_VM_VOLUME_%s"}},
        {"devices", PatternsOf<QVUserGraphicRes::TDevices>(), {"ID_ACTIVE_%s", "ID_INACTIVE_%s", "ID_REMOVE_USER_%s", "ID_REMOVE_USER_%s_H"}},
        {"rules",
         PatternsOf<TCallHandlingRules>(),
         {"ID_CHR_ACTIVE_%s", "ID_CHR_ACTIVE_%s_H", "ID_CHR_INACTIVE_%s", "ID_CHR_INACTIVE_%s_H"}},
        {"callback", PatternsOf<TAgentCallback>(), {"ID_AGENTCALLBACK_EVEN_%s", "ID_AGENTCALLBACK_ODD_%s"}},
        {"call log",
         PatternsOf<TCallLog>(),
         {"ID_CALLLOG_BLUEARR_%s", "ID_CALLLOG_GREENARR_%s", "ID_CALLLOG_VIOLETARR_%s", "ID_CALLLOG_CHAT_%s",
          "ID_CALLLOG_CONFERENCE_%s", "ID_CALLLOG_VIDEO_%s", "ID_CALLLOG_VOICE_%s"}},
        {"tool bar",
         PatternsOf<TQVORToolbarGraphic>(),
         {"ID_TB_ADDRESS_BOOK_%s",      "ID_TB_CHAT_%s",          "ID_TB_CONF_CALL_%s",     "ID_TB_DISCONNECT_%s",
          "ID_TB_EMAIL_%s",             "ID_TB_HOLD_%s",          "ID_TB_INSTANT_MSG_%s",   "ID_TB_PARK_CALL_%s",
          "ID_TB_TRANSFER_%s",          "ID_TB_VIDEO_CALL_%s",    "ID_TB_VIEW_CALL_LOG_%s", "ID_TB_VOICE_CALL_%s",
          "ID_TB_VOICE_MAIL_%s",        "ID_TB_ADDRESS_BOOK_DIS_%s", "ID_TB_CHAT_DIS_%s",  "ID_TB_CONF_CALL_DIS_%s",
          "ID_TB_DISCONNECT_DIS_%s",    "ID_TB_EMAIL_DIS_%s",     "ID_TB_HOLD_DIS_%s",      "ID_TB_INSTANT_MSG_DIS_%s",
          "ID_TB_PARK_CALL_DIS_%s",     "ID_TB_TRANSFER_DIS_%s",  "ID_TB_VIDEO_CALL_DIS_%s", "ID_TB_VIEW_CALL_LOG_DIS_%s",
          "ID_TB_VOICE_CALL_DIS_%s",    "ID_TB_VOICE_MAIL_DIS_%s"}},
        {"phone",
         PatternsOf<TPhoneFunctionsGraphic>(),
         {"ID_B_DTMF_%s", "ID_B_FUNC_%s", "ID_B_FUNC_LAMP_%s", "ID_B_CONF_%s", "ID_B_DND_OFF_%s", "ID_B_DND_ON_%s",
          "ID_B_MUTE_OFF_%s", "ID_B_MUTE_ON_%s"}},
    };
    const TResourceModule program = ProgramResourceModule();
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.patterns, c.expected) << c.set;
        // Every picture exists in the program's resources in both forms.
        for (const QString& name : Expand(c.expected, "A"))
            EXPECT_FALSE(LoadAlphaBitmapResource(program, name)->isNull()) << name.toStdString();
        for (const QString& name : Expand(c.expected, "R"))
            EXPECT_FALSE(LoadPlainBitmapResource(program, name)->isNull()) << name.toStdString();
    }
}

TEST_F(GraphicRes, SessionCommandSetHoldsCommandsThenSessionTypes)
{
    const TResourceModule program = ProgramResourceModule();
    TSessionCommandSet set;
    set.Load(program);
    EXPECT_EQ(set.CommandCount(), 10);
    ASSERT_EQ(set.Count(), 18);
    const char* const names[] = {"ID_SESSION_0_0_%s", "ID_SESSION_0_0_%s_H", "ID_SESSION_0_1_%s", "ID_SESSION_0_1_%s_H",
                                 "ID_SESSION_0_2_%s", "ID_SESSION_0_2_%s_H", "ID_SESSION_0_3_%s", "ID_SESSION_0_3_%s_H",
                                 "ID_SESSION_0_4_%s", "ID_SESSION_0_4_%s_H", "ID_SESSION_0_C_%s", "ID_SESSION_0_C_SMALL_%s",
                                 "ID_SESSION_0_CE_%s", "ID_SESSION_0_CE_SMALL_%s", "ID_SESSION_0_V_%s",
                                 "ID_SESSION_0_V_SMALL_%s", "ID_SESSION_0_VE_%s", "ID_SESSION_0_VE_SMALL_%s"};
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ(*set.Alpha(i), *LoadAlphaBitmapResource(program, FormatGraphicName(names[i], "A"))) << i;
        EXPECT_EQ(*set.Plain(i), *LoadPlainBitmapResource(program, FormatGraphicName(names[i], "R"))) << i;
        EXPECT_FALSE(set.Alpha(i)->isNull()) << i;
    }
    EXPECT_EQ(GetSessionTypeImage(1, true, true)->size(), set.Alpha(17)->size());
}

TEST_F(GraphicRes, ProgramHasThreePresenceSetsOfTwelvePictures)
{
    EXPECT_EQ(GetPresenceSetCount(), 3);
    QStringList names;
    ListPresenceSets(&names);
    EXPECT_EQ(names, QStringList({"Dancers", "Head & Shoulders", "Objects"}));
    EXPECT_THROW(ListPresenceSets(nullptr), EAssertionFailed);
    for (int set = 0; set < 3; ++set)
    {
        SelectPresenceSet(set);
        TPresenceSet* presenceSet = GetPresenceSet(set);
        ASSERT_EQ(presenceSet->Count(), 12);
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_FALSE(presenceSet->Alpha(i)->isNull()) << set << " " << i;
            EXPECT_FALSE(presenceSet->Plain(i)->isNull()) << set << " " << i;
            EXPECT_FALSE(presenceSet->Icon(i)->isNull()) << set << " " << i;
        }
    }
    int width = 0, height = 0;
    GetPresenceImageSize(width, height);
    EXPECT_EQ(QSize(width, height), QSize(16, 16));
    const TResourceModule program = ProgramResourceModule();
    EXPECT_FALSE(FindResourceFile(program, "RC_DATA", "ID_PRESENCE_1_10_A").isEmpty());
    EXPECT_FALSE(FindResourceFile(program, "BITMAP", "ID_PRESENCE_2_NA_R").isEmpty());
    EXPECT_FALSE(FindResourceFile(program, "ICON", "ID_PRESENCE_0_5_I").isEmpty());
    EXPECT_TRUE(FindResourceFile(program, "RC_DATA", "ID_PRESENCE_3_0_A").isEmpty());
    EXPECT_TRUE(FindResourceFile(program, "RC_DATA", "ID_PRESENCE_0_11_A").isEmpty());
}

TEST_F(GraphicRes, SingleResourcesAreLoaded)
{
    QIcon icon;
    AssignMainIcon(icon);
    EXPECT_FALSE(icon.isNull());
    for (auto assign : {AssignConnectionLostIcon, AssignVoicemailTrayIcon, AssignMissedCallsTrayIcon})
    {
        QIcon tray;
        assign(tray);
        EXPECT_FALSE(tray.isNull());
    }
    EXPECT_FALSE(GetLogoPicture()->isNull());
    EXPECT_EQ(GetPeakGradientBitmap()->size(), QSize(200, 20));
    EXPECT_EQ(GetVoicemailImage()->size(), QSize(20, 20));
    EXPECT_EQ(GetDragCopyCursor(), 1);
    EXPECT_EQ(GetScreenCursor(1).shape(), Qt::BitmapCursor);
    EXPECT_EQ(GetScreenCursor(CR_DRAG).shape(), Qt::BitmapCursor);
    EXPECT_EQ(GetScreenCursor(7).shape(), Qt::ArrowCursor);
}

TEST_F(GraphicRes, AccessorsPickTheirPictures)
{
    // Voicemail, devices, rules and tool bar by picture number: compare with
    // the set's own pictures through a fresh load.
    const TResourceModule program = ProgramResourceModule();
    TVoicemail voicemail;
    voicemail.Load(program);
    EXPECT_EQ(*GetVoicemailPrivateImage(true), *voicemail.GetBitmap(4));
    EXPECT_EQ(*GetVoicemailUrgentImage(false), *voicemail.GetBitmap(3));
    EXPECT_EQ(*GetVoicemailVolumeImage(), *voicemail.GetBitmap(8));
    TQVORToolbarGraphic toolbar;
    toolbar.Load(program);
    // The tool bar's pictures are its icons rendered (QVUserThemeIcons_test)
    // at the size of the set's own.
    EXPECT_EQ(PictureSize(GetToolbarImage(12, false)), PictureSize(toolbar.GetBitmap(25)));
    EXPECT_EQ(PictureSize(GetToolbarImage(0, true)), PictureSize(toolbar.GetBitmap(0)));
    TCallHandlingRules rules;
    rules.Load(program);
    EXPECT_EQ(*GetCallRuleImage(false, true), *rules.GetBitmap(3));
    QVUserGraphicRes::TDevices devices;
    devices.Load(program);
    EXPECT_EQ(*GetRemoveUserImage(true), *devices.GetBitmap(3));

    TSessionCommandSet commands;
    commands.Load(program);
    EXPECT_EQ(GetSessionCommandImage(Park, true), nullptr);
    EXPECT_EQ(*GetSessionCommandImage(Transfer, true), *commands.Plain(9));
    EXPECT_EQ(*GetSessionCommandImage(Answer, false), *commands.Plain(0));
    EXPECT_THROW(GetSessionCommandImage(static_cast<TSessionCmd>(15), false), EAssertionFailed);

    EXPECT_EQ(GetPhoneFunctionImage(0, true), nullptr);
    EXPECT_EQ(GetPhoneFunctionImage(1, true), nullptr);
    EXPECT_EQ(GetPhoneFunctionImage(2, true), GetPhoneFunctionImage(2, true));
    EXPECT_NE(GetPhoneFunctionImage(4, false), GetPhoneFunctionImage(4, true));
    EXPECT_THROW(GetPhoneFunctionImage(5, false), EAssertionFailed);
    // Four state cells of a dial key, and of a function key.
    EXPECT_EQ(GetDTMFButtonImage()->size(), QSize(4 * 44, 20));
    EXPECT_EQ(GetFunctionLampButtonImage()->size(), QSize(4 * 110, 28));
}

TEST(GraphicResSessionCommands, MapToCommandPictures)
{
    const int expected[15] = {1, 0, 1, -1, -1, 2, 3, 4, 4, -1, 1, -1, -1, -1, -1};
    for (int command = 0; command < 15; ++command)
        EXPECT_EQ(SessionCommandPicture(static_cast<TSessionCmd>(command)), expected[command]) << command;
}

TEST(GraphicResFit, GrowsInHalfSteps)
{
    struct Case
    {
        int available, size, expected;
    } cases[] = {{40, 16, 40}, {20, 16, 16}, {10, 16, 10}, {24, 16, 24}, {16, 16, 16}, {28, 16, 32}, {44, 16, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(FitImageSize(c.available, c.size), c.expected) << c.available << " " << c.size;
}

QImage Canvas(int width = 32, int height = 32)
{
    QImage canvas(width, height, QImage::Format_ARGB32);
    canvas.fill(0xFFFFFFFF);
    return canvas;
}

TEST_F(GraphicRes, PresenceDrawingFollowsTheActiveSet)
{
    QImage canvas = Canvas();
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(DrawPresenceImage(&painter, canvas.rect(), Client_Busy, false));
    }
    // Centred 16 by 16: ink inside, none in the corner.
    bool inked = false;
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            inked = inked || canvas.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_TRUE(inked);
    EXPECT_EQ(canvas.pixel(0, 0), 0xFFFFFFFFu);

    TPresenceSet* active = GetPresenceSet(0);
    SelectPresenceSet(0); // the same index reloads nothing
    EXPECT_EQ(GetPresenceSet(0), active);
    EXPECT_EQ(active->Count(), 12);

    SelectPresenceSet(3); // beyond the count: no active set
    EXPECT_EQ(GetActiveSetIndex(), -1);
    EXPECT_EQ(active->Count(), 0);
    int width = 1, height = 1;
    GetPresenceImageSize(width, height);
    EXPECT_EQ(QSize(width, height), QSize(0, 0));
    QImage blank = Canvas();
    QPainter painter(&blank);
    EXPECT_FALSE(DrawPresenceImage(&painter, blank.rect(), Client_Busy, false));
    EXPECT_FALSE(DrawPresenceUnknownImage(&painter, blank.rect()));
    painter.end();
    EXPECT_EQ(blank, Canvas());
}

TEST_F(GraphicRes, PreviewOfTheActiveSetKeepsItsPictures)
{
    SelectPresenceSet(1);
    SetPreviewSetIndex(1);
    EXPECT_EQ(GetPreviewSetIndex(), 1);
    SetPreviewSetIndex(2);
    EXPECT_EQ(GetPresenceSet(1)->Count(), 12);
    EXPECT_EQ(GetPresenceSet(2)->Count(), 12);
    SetPreviewSetIndex(0);
    EXPECT_EQ(GetPresenceSet(2)->Count(), 0);
    QImage canvas = Canvas();
    QPainter painter(&canvas);
    EXPECT_TRUE(DrawPreviewPresenceImage(&painter, canvas.rect(), 2, Client_Avaliable, true));
    EXPECT_EQ(GetPreviewSetIndex(), 2);
}

TEST_F(GraphicRes, FittedPresenceFillsTheRectangle)
{
    QImage canvas = Canvas(40, 40);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(DrawPresenceImage(&painter, canvas.rect(), Client_Avaliable, true));
    }
    // Fitted to 40 by 40: the shape reaches well beyond a centred 16 by 16.
    EXPECT_NE(canvas.pixel(20, 6), 0xFFFFFFFFu);
}

// A scratch module: presence set 0 of one picture per form as asked.
class ScratchPresence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        FRoot = TestTempRoot() + "/graphic-res-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (const char* type : {"RC_DATA", "BITMAP", "STRING"})
            QDir().mkpath(FRoot + "/" + type);
    }
    void TearDown() override
    {
        FinalizeQVUserGraphicRes();
        QDir(FRoot).removeRecursively();
    }
    void WriteCount(const QByteArray& text)
    {
        QFile file(FRoot + "/STRING/4096");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void WritePicture(const QString& type, const QString& name, QRgb fill)
    {
        QImage image(8, 8, type == "BITMAP" ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        image.fill(fill);
        image.setPixel(0, 7, 0xFFFF00FF); // key colour corner of plain pictures
        ASSERT_TRUE(image.save(FRoot + "/" + type + "/" + name, "PNG"));
    }
    TResourceModule Module() const { return TResourceModule{FRoot}; }

    QString FRoot;
};

TEST_F(ScratchPresence, SetCountComesFromTheStringTable)
{
    struct Case
    {
        QByteArray text;
        int count;
    } cases[] = {{"0", 1}, {"abc", 1}, {"300", 256}, {"2", 2}, {"-4", 1}};
    for (const Case& c : cases)
    {
        WriteCount(c.text);
        InitQVUserGraphicRes(Module());
        EXPECT_EQ(GetPresenceSetCount(), c.count) << c.text.constData();
        EXPECT_EQ(GetActiveSetIndex(), 0);
    }
    // Without pictures the sets hold empty ones and draw nothing.
    QImage canvas = Canvas();
    QPainter painter(&canvas);
    EXPECT_FALSE(DrawPresenceImage(&painter, canvas.rect(), Client_Busy, false));
}

TEST_F(ScratchPresence, PlainFormIsDrawnWhenAlphaFormIsMissing)
{
    WriteCount("1");
    WritePicture("BITMAP", "ID_PRESENCE_0_3_R", 0xFF0000FF);
    WritePicture("RC_DATA", "ID_PRESENCE_0_4_A", 0xFF00FF00);
    WritePicture("BITMAP", "ID_PRESENCE_0_4_R", 0xFF0000FF);
    InitQVUserGraphicRes(Module());
    QImage canvas = Canvas(8, 8);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(DrawPresenceImage(&painter, canvas.rect(), Client_Busy, false));
    }
    EXPECT_EQ(canvas.pixel(4, 4), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(0, 7), 0xFFFFFFFFu); // key colour left out
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(DrawPresenceImage(&painter, canvas.rect(), Client_AtLunch, false));
    }
    EXPECT_EQ(canvas.pixel(4, 4), 0xFF00FF00u); // the alpha form first
}

TEST_F(GraphicRes, CallKindsOtherThanChatAndVoiceAreAssertions)
{
    QImage canvas = Canvas(40, 20);
    QPainter painter(&canvas);
    EXPECT_TRUE(DrawCallKindImage(&painter, canvas.rect(), 0));
    EXPECT_THROW(DrawCallKindImage(&painter, canvas.rect(), 2), EAssertionFailed);
    EXPECT_TRUE(DrawCallLogGreenImage(&painter, canvas.rect(), 1));
    EXPECT_EQ(GetCallLogImageWidth(), 12 + 16);
    EXPECT_EQ(GetCallLogImageHeight(), 16);
}

TEST_F(GraphicRes, VoicemailFlagsDrawOnlyForUrgentAndPrivateMessages)
{
    QImage canvas = Canvas(16, 16);
    QPainter painter(&canvas);
    for (int kind : {1, 2, 5, 6})
        EXPECT_TRUE(DrawVoicemailFlagImage(&painter, canvas.rect(), kind)) << kind;
    for (int kind : {0, 3, 4, 7})
        EXPECT_FALSE(DrawVoicemailFlagImage(&painter, canvas.rect(), kind)) << kind;
}

TEST(GraphicResExpandBox, DrawsPlusAndMinus)
{
    EnsureTestApplication();
    for (bool expanded : {false, true})
    {
        QImage canvas(11, 11, QImage::Format_RGB32);
        canvas.fill(0xFFFFFFFF);
        {
            QPainter painter(&canvas);
            painter.setPen(Qt::black);
            DrawExpandBox(&painter, canvas.rect(), expanded, 9);
        }
        // x = y = 0 + (10 - 9) / 2 + 1 = 1; the square runs to 8.
        EXPECT_EQ(canvas.pixel(1, 1), 0xFF000000u);
        EXPECT_EQ(canvas.pixel(8, 8), 0xFF000000u);
        EXPECT_EQ(canvas.pixel(9, 9), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(4, 2), 0xFFFFFFFFu);   // inside, off the bars
        EXPECT_EQ(canvas.pixel(3, 4), 0xFF000000u);   // horizontal bar, row 1 + 7 / 2
        EXPECT_EQ(canvas.pixel(2, 4), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(4, 3) == 0xFF000000u, !expanded) << expanded; // vertical bar
    }
}

TEST(GraphicResAppearanceFont, ClearsTheStyle)
{
    EnsureTestApplication();
    QFont font;
    font.setBold(true);
    font.setItalic(true);
    ApplyAppearanceFont(font, false, "DejaVu Sans", 12);
    EXPECT_EQ(font.family(), "DejaVu Sans");
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(font.italic());
}

TEST(GraphicResWithoutBuffer, AccessorsGiveNothing)
{
    FinalizeQVUserGraphicRes();
    EXPECT_EQ(GetToolbarImage(0, true), nullptr);
    EXPECT_EQ(GetMainIcon(), nullptr);
    EXPECT_EQ(GetActiveSetIndex(), -1);
}
} // namespace
