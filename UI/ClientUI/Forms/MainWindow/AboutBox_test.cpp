#include "AboutBox.h"

#include "MessageDialogs.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"
#include "Tools.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
class AboutBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        InitQVUserGraphicRes();
    }
    void TearDown() override { FinalizeQVUserGraphicRes(); }
};

TEST_F(AboutBox, ShowsNameVersionAndAddress)
{
    TAboutBox box;
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_EQ(box.windowTitle(), "About QVOR User");
    EXPECT_EQ(box.size(), QSize(500, 245));
    const auto* version = box.findChild<QLabel*>("Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version " + GetProductVersion());
    const auto* title = box.findChild<QLabel*>("ApplicationTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Client User Interface");
    EXPECT_TRUE(title->font().bold());
    const auto* url = box.findChild<QLabel*>("KovrinURL");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->text(), GetKovrinWebSiteAddress());
    EXPECT_TRUE(url->font().underline());
    const auto* splash = box.findChild<QLabel*>("SplashImage");
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->geometry(), QRect(8, 8, 300, 228));
    const auto* ok = box.findChild<QPushButton*>("bOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
}

TEST_F(AboutBox, GrabbedPictureIsNotBlank)
{
    TAboutBox box;
    box.show();
    const QImage image = box.grab().toImage();
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
}

TEST_F(AboutBox, OkAndEscapeBothAnswerOk)
{
    {
        TAboutBox box;
        QTimer::singleShot(0, &box, [&box]() { box.findChild<QPushButton*>("bOK")->click(); });
        EXPECT_EQ(box.exec(), mrOk);
    }
    {
        TAboutBox box;
        QTimer::singleShot(0, &box, [&box]() { QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&box, &escape); });
        EXPECT_EQ(box.exec(), mrOk);
    }
}

TEST_F(AboutBox, AddressClickOpensTheSiteAndRestoresTheCursor)
{
    QUrl opened;
    Qt::CursorShape during = Qt::ArrowCursor;
    const TUrlOpener previous = SetUrlOpener([&](const QUrl& url) {
        opened = url;
        during = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        return true;
    });
    TAboutBox box;
    box.show();
    QLabel* url = box.findChild<QLabel*>("KovrinURL");
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, url->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, url->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(url, &press);
    QApplication::sendEvent(url, &release);
    SetUrlOpener(previous);
    EXPECT_EQ(opened, QUrl(GetKovrinWebSiteAddress()));
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
} // namespace
