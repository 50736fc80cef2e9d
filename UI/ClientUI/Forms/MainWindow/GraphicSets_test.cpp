#include "GraphicSets.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace
{
// A resource module in a scratch folder.
class TScratchModule
{
public:
    TScratchModule()
    {
        EnsureTestApplication();
        FModule.Root = TestTempRoot() + "/graphic-sets-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(FModule.Root);
    }
    ~TScratchModule() { QDir(FModule.Root).removeRecursively(); }

    const TResourceModule& Module() const { return FModule; }

    void AddImage(const QString& type, const QString& name, QRgb color, int size = 8)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(color);
        QDir().mkpath(FModule.Root + "/" + type);
        ASSERT_TRUE(image.save(FModule.Root + "/" + type + "/" + name, "PNG"));
    }
    void AddBytes(const QString& type, const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(FModule.Root + "/" + type);
        QFile file(FModule.Root + "/" + type + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void RemoveAll() { QDir(FModule.Root).removeRecursively(); }

private:
    TResourceModule FModule;
};

class TTestListedSet final : public TGenericListedGraphicSet
{
public:
    explicit TTestListedSet(QStringList patterns) : FPatterns(std::move(patterns)) {}
    void GetNamePatterns(QStringList& patterns) const override { patterns = FPatterns; }

private:
    QStringList FPatterns;
};

class TTestLazySet final : public TGenericLazyGraphicSet
{
public:
    explicit TTestLazySet(QStringList patterns) : FPatterns(std::move(patterns)) {}
    void GetNamePatterns(QStringList& patterns) const override { patterns = FPatterns; }

private:
    QStringList FPatterns;
};

TEST(GraphicSets, FormLetterReplacesThePlaceholder)
{
    EXPECT_EQ(FormatGraphicName("ID_VM_NOTES_%s", "A"), "ID_VM_NOTES_A");
    EXPECT_EQ(FormatGraphicName("ID_REMOVE_USER_%s_H", "R"), "ID_REMOVE_USER_R_H");
}

TEST(GraphicSets, MissingAlphaFormLoadsEmptyBesidePlainForm)
{
    TScratchModule scratch;
    scratch.AddImage("BITMAP", "ID_X_R", 0xFF00FF00);
    scratch.AddImage("RC_DATA", "ID_Y_A", 0x8000FF00);
    TTestListedSet set({"ID_X_%s", "ID_Y_%s"});
    set.Load(scratch.Module());
    ASSERT_EQ(set.Count(), 2);
    EXPECT_TRUE(set.GetAlphaBitmap(0)->isNull());
    EXPECT_FALSE(set.GetPlainBitmap(0)->isNull());
    EXPECT_FALSE(set.GetPlainBitmap(0)->hasAlphaChannel());
    EXPECT_EQ(set.GetAlphaBitmap(1)->format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(set.GetAlphaBitmap(1)->pixel(0, 0)), 0x80);
    EXPECT_TRUE(set.GetPlainBitmap(1)->isNull());
    // Nothing sets the plain-bitmaps flag: GetBitmap serves the alpha form.
    EXPECT_EQ(set.GetBitmap(1), set.GetAlphaBitmap(1));
    set.SetPlainBitmaps(true);
    EXPECT_EQ(set.GetBitmap(0), set.GetPlainBitmap(0));
}

TEST(GraphicSets, SetWithoutPatternsHasNoEntries)
{
    TScratchModule scratch;
    TTestListedSet set({});
    set.Load(scratch.Module());
    EXPECT_EQ(set.Count(), 0);
    EXPECT_THROW(set.GetAlphaBitmap(0), std::out_of_range);
    EXPECT_THROW(set.GetBitmap(0), std::out_of_range);
}

TEST(GraphicSets, LoadingTwiceKeepsOneEntryPerPattern)
{
    TScratchModule scratch;
    TTestListedSet set({"ID_A_%s", "ID_B_%s", "ID_C_%s"});
    set.Load(scratch.Module());
    set.Load(scratch.Module());
    EXPECT_EQ(set.Count(), 3);
    EXPECT_NO_THROW(set.GetPlainBitmap(2));
    EXPECT_THROW(set.GetPlainBitmap(3), std::out_of_range);
}

TEST(GraphicSets, LazySetReadsEachPictureOnFirstUseOnly)
{
    TScratchModule scratch;
    TTestLazySet set({"ID_0_%s", "ID_1_%s", "ID_2_%s", "ID_3_%s", "ID_4_%s"});
    set.Load(scratch.Module());
    // Created after Load: a lazy set has read nothing yet.
    scratch.AddImage("BITMAP", "ID_3_R", 0xFF112233);
    scratch.AddImage("BITMAP", "ID_4_R", 0xFF112233);
    QImage* first = set.GetPlainBitmap(3);
    ASSERT_FALSE(first->isNull());
    scratch.RemoveAll();
    EXPECT_EQ(set.GetPlainBitmap(3), first);
    EXPECT_FALSE(set.GetPlainBitmap(3)->isNull());
    EXPECT_TRUE(set.GetPlainBitmap(4)->isNull()); // read only now, after removal
    EXPECT_TRUE(set.GetAlphaBitmap(3)->isNull());
    EXPECT_THROW(set.GetPlainBitmap(5), std::out_of_range);
}

TEST(GraphicSets, EmptyRawResourceFailsAndLoadsEmptyBitmap)
{
    TScratchModule scratch;
    scratch.AddBytes("RC_DATA", "ID_EMPTY_A", QByteArray());
    scratch.AddBytes("RC_DATA", "ID_JUNK_A", "not a picture");
    QByteArray stream("kept");
    EXPECT_FALSE(ReadRCDataResource(scratch.Module(), "ID_EMPTY_A", stream));
    EXPECT_EQ(stream, "kept");
    EXPECT_FALSE(ReadRCDataResource(scratch.Module(), "ID_MISSING_A", stream));
    EXPECT_EQ(LoadRCDataResource(scratch.Module(), "ID_EMPTY_A"), nullptr);
    EXPECT_TRUE(LoadAlphaBitmapResource(scratch.Module(), "ID_EMPTY_A")->isNull());
    EXPECT_TRUE(LoadAlphaBitmapResource(scratch.Module(), "ID_JUNK_A")->isNull());
    EXPECT_TRUE(ReadRCDataResource(scratch.Module(), "ID_JUNK_A", stream));
    EXPECT_EQ(stream, "not a picture");
}

TEST(GraphicSets, MissingIconHasNoImage)
{
    TScratchModule scratch;
    scratch.AddImage("ICON", "ID_I", 0xFF0000FF, 16);
    EXPECT_TRUE(LoadIconResource(scratch.Module(), "ID_NONE")->isNull());
    EXPECT_FALSE(LoadIconResource(scratch.Module(), "ID_I")->isNull());
}
} // namespace
