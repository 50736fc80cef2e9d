#include "HelpModule.h"

#include "QtTestApplication.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include <memory>

TEST(HelpModule, BindsWhatsThisToTheMainMenuItemAndGoesWithTheWindow)
{
    EnsureTestApplication();
    auto window = std::make_unique<QMainWindow>();
    auto* item = new QAction(QStringLiteral("What's this?"), window.get());
    item->setObjectName(QStringLiteral("miWhatsIt"));
    QPointer<TdmHelp> help = new TdmHelp(window.get());
    EXPECT_EQ(help->objectName(), "dmHelp");
    EXPECT_TRUE(help->Active());
    EXPECT_EQ(help->WhatsThisItem(), item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    item->trigger();
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    QWhatsThis::leaveWhatsThisMode();
    window.reset();
    EXPECT_TRUE(help.isNull());
}

TEST(HelpModule, WithoutTheItemHelpIsStillOnAndWithoutAWindowNothingIsBound)
{
    EnsureTestApplication();
    QMainWindow window;
    TdmHelp help(&window);
    EXPECT_TRUE(help.Active());
    EXPECT_EQ(help.WhatsThisItem(), nullptr);

    TdmHelp alone(nullptr);
    EXPECT_FALSE(alone.Active());
    // The test program has no help file beside it.
    EXPECT_FALSE(ShowHelpFile());
}
