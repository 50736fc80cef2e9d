#include "ArtGenerator.h"

#include "QVUserResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace
{
void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "qvuser_resources_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

const std::vector<TArtResource>& Art()
{
    EnsureGuiApplication();
    static const std::vector<TArtResource> art = GenerateArtResources();
    return art;
}

TEST(ArtGenerator, TwoRunsGiveTheSameBytes)
{
    const std::vector<TArtResource>& first = Art();
    const std::vector<TArtResource> again = GenerateArtResources();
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
        EXPECT_GE(colours.size(), 2) << "blank: " << resource.Name.toStdString();
        if (resource.Type == "BITMAP")
        {
            ++plain;
            EXPECT_FALSE(image.hasAlphaChannel()) << resource.Name.toStdString();
            EXPECT_EQ(image.pixel(0, image.height() - 1), ART_KEY_COLOR) << resource.Name.toStdString();
        }
        else if (resource.Type == "RC_DATA" && resource.Name != "ID_PEAK_GRADIENT_A")
        {
            ++alpha;
            EXPECT_TRUE(image.hasAlphaChannel()) << resource.Name.toStdString();
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << resource.Name.toStdString();
        }
    }
    EXPECT_EQ(alpha, plain);
    EXPECT_GT(alpha, 0);
}
} // namespace
