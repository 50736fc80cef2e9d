/*
 * Checks the generated art both as raw bytes and as decoded pixels. The tests share one cached set
 * of resources, built on first use once a GUI application exists, so each can run alone or in any
 * order. Two tests compare bytes, against a second generation and against the resources built into
 * the program; the others look at names, sizes, transparency and colours of the PNG entries.
 */
#include "ArtGenerator.h"

#include "QVUserResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <map>

#include <gtest/gtest.h>

namespace
{
// Reuses an application that already exists, since Qt allows one per process; otherwise creates
// one that is never deleted and so lasts until the process ends.
void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // QGuiApplication keeps references to argc and argv, so both must live as long as it does;
    // hence statics, not locals.
    static int argc = 1;
    static char name[] = "qvuser_resources_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

const std::vector<TArtResource>& Art()
{
    // Must come before the static below, whose first initialisation runs the generator.
    EnsureGuiApplication();
    static const std::vector<TArtResource> art = GenerateArtResources();
    return art;
}

TEST(ArtGenerator, TwoRunsGiveTheSameBytes)
{
    const std::vector<TArtResource>& first = Art();
    const std::vector<TArtResource> again = GenerateArtResources();
    // Stops the test on a mismatch, as the loop runs to the size of the second set and would
    // otherwise index past the end of a shorter first one.
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ(first[i].Name, again[i].Name);
        EXPECT_EQ(first[i].Bytes, again[i].Bytes) << again[i].Name.toStdString();
    }
}

TEST(ArtGenerator, CompiledInResourcesAreTheGeneratedOnes)
{
    InitQVUserResources();
    for (const TArtResource& resource : Art())
    {
        // The path ends in the resource name, not in FileName, because the collection file aliases
        // entries as type and name.
        QFile file(QVUserResourceRoot() + "/" + resource.Type + "/" + resource.Name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), resource.Bytes) << resource.Name.toStdString();
    }
}

TEST(ArtGenerator, NamesAreUniquePerType)
{
    QSet<QString> seen;
    for (const TArtResource& resource : Art())
        EXPECT_TRUE(!seen.contains(resource.Type + "/" + resource.Name)) << resource.Name.toStdString();
    for (const TArtResource& resource : Art())
        seen.insert(resource.Type + "/" + resource.Name);
    // A set keeps a repeated key once: three resources with two sharing type and name would give 2
    // against 3.
    EXPECT_EQ(seen.size(), static_cast<qsizetype>(Art().size()));
}

TEST(ArtGenerator, PicturesAreDrawnInTheirForms)
{
    int alpha = 0, plain = 0;
    for (const TArtResource& resource : Art())
    {
        if (!resource.FileName.endsWith(".png"))
            continue;
        QImage image;
        ASSERT_TRUE(image.loadFromData(resource.Bytes)) << resource.Name.toStdString();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        // A picture filled with one colour yields a single entry here.
        EXPECT_GE(colours.size(), 2) << "blank: " << resource.Name.toStdString();
        if (resource.Name == "FOCUS_BITMAP")
        {
            // A pattern, not a picture: two colours, alternating pixels.
            EXPECT_EQ(image.size(), QSize(8, 8));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    EXPECT_EQ(image.pixel(x, y), image.pixel((x + y) % 2, 0)) << x << "," << y;
            // Without this a solid fill would satisfy the loop above.
            EXPECT_NE(image.pixel(0, 0), image.pixel(1, 0));
            EXPECT_EQ(qGray(image.pixel(0, 0)), 0);
            continue;
        }
        if (resource.Name.startsWith("KOVRINGRID_CHECKBOX_"))
        {
            // The grid recolours them: magenta background, black frame and
            // mark, nothing else; only the checked one has a mark.
            EXPECT_EQ(image.size(), QSize(13, 13));
            // qRgb sets alpha to 255, so a smoothed edge or a translucent pixel would add a third
            // value and fail.
            EXPECT_EQ(colours, (QSet<QRgb>{qRgb(255, 0, 255), qRgb(0, 0, 0)})) << resource.Name.toStdString();
            EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
            // Pixel (4,7) lies on the mark. The leading underscore matters: a name ending in
            // "_UNCHECKED" does not match.
            EXPECT_EQ(image.pixel(4, 7), resource.Name.endsWith("_CHECKED") ? qRgb(0, 0, 0) : qRgb(255, 0, 255));
            continue;
        }
        if (resource.Type == "BITMAP")
        {
            ++plain;
            EXPECT_FALSE(image.hasAlphaChannel()) << resource.Name.toStdString();
            EXPECT_EQ(image.pixel(0, image.height() - 1), ART_KEY_COLOR) << resource.Name.toStdString();
        }
        else if (resource.Type == "RC_DATA" && resource.Name != "ID_PEAK_GRADIENT_A")
        {
            // Double-size forms stay out of the count, because plain pictures have none and the
            // totals are compared below.
            if (!resource.Name.endsWith("@2x"))
                ++alpha;
            EXPECT_TRUE(image.hasAlphaChannel()) << resource.Name.toStdString();
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << resource.Name.toStdString();
        }
    }
    EXPECT_EQ(alpha, plain);
    // Keeps the equality above from passing as 0 == 0.
    EXPECT_GT(alpha, 0);
}

TEST(ArtGenerator, EveryAlphaPictureAndIconHasItsFormAtTwiceTheSize)
{
    std::map<QString, QSize> sizes;
    for (const TArtResource& resource : Art())
        if (resource.FileName.endsWith(".png"))
            sizes[resource.Type + "/" + resource.Name] = QImage::fromData(resource.Bytes).size();
    int checked = 0;
    for (const auto& [name, size] : sizes)
    {
        const bool wants = (name.startsWith("RC_DATA/") && name != "RC_DATA/ID_PEAK_GRADIENT_A") || name.startsWith("ICON/");
        if (!wants || name.endsWith("@2x"))
            continue;
        const auto high = sizes.find(name + "@2x");
        // Has to stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(high, sizes.end()) << name.toStdString();
        // Both width and height double: 20 by 20 needs 40 by 40.
        EXPECT_EQ(high->second, size * 2) << name.toStdString();
        ++checked;
    }
    // Guards against a filter that matches too little, which would let the loop pass without
    // comparing anything.
    EXPECT_GT(checked, 100);
}

TEST(ArtGenerator, DisabledToolbarPicturesAreTheEnabledOnesGreyed)
{
    std::map<QString, QImage> pictures;
    // One common pixel format lets alpha and colour be compared directly, whatever format the
    // decoder chose.
    for (const TArtResource& resource : Art())
        if (resource.Type == "RC_DATA" && resource.Name.startsWith("ID_TB_"))
            pictures[resource.Name] = QImage::fromData(resource.Bytes).convertToFormat(QImage::Format_ARGB32);
    const QImage enabled = pictures.at("ID_TB_VOICE_MAIL_A");
    const QImage disabled = pictures.at("ID_TB_VOICE_MAIL_DIS_A");
    ASSERT_EQ(enabled.size(), QSize(20, 20));
    ASSERT_EQ(disabled.size(), enabled.size());
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 0; x < enabled.width(); ++x)
        {
            // The same shape, every pixel grey.
            EXPECT_EQ(qAlpha(disabled.pixel(x, y)), qAlpha(enabled.pixel(x, y)));
            EXPECT_EQ(qRed(disabled.pixel(x, y)), qBlue(disabled.pixel(x, y)));
        }
}
} // namespace
