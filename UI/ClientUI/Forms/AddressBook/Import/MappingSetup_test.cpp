// The import's mapping frame, offscreen: field names dragged onto the
// property grid, sample mode with its record moves, and what it keeps from
// being edited or dragged meanwhile.

#include "MappingSetup.h"

#include "AssertionFailed.h"
#include "CSVImportSource.h"
#include "MappingInterpreter.h"
#include "QtTestApplication.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
class TMappingSetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        Env = std::make_unique<TMappingEnv>(QStringList{"First", "Last", "Business"});
        Env->SourceFieldNames = {"Given", "Family", "Work Phone"};
        Env->Expressions = {"<Given>", "", ""};
        Frame = std::make_unique<TMappingSetup>();
        Frame->resize(500, 300);
        Frame->show();
        Frame->Load(*Env);
        QFile file(Dir.filePath(QStringLiteral("s.csv")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Given,Family,Work Phone\r\nAnn,Lee,555-0100\r\nBob,Hill,555-0200\r\n");
        file.close();
        Source = std::make_unique<TCSVImportSource>(file.fileName());
        ASSERT_TRUE(Source->Open());
    }

    // A press on the field's row of the source grid starts the drag, which
    // moves over the point of the property grid and drops there.
    void DragField(int fieldRow, const QPoint& at)
    {
        Frame->SetDragRunner([this, at](QMimeData* data) {
            std::unique_ptr<QMimeData> owned(data);
            QWidget* target = Frame->sgMap->viewport();
            QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &move);
            Accepted = enter.isAccepted() && move.isAccepted();
            if (!Accepted)
                return;
            DropRowSeen = Frame->DropRow();
            QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
        });
        const QRect cell = Frame->sgSource->visualItemRect(Frame->sgSource->item(fieldRow, 0));
        QTest::mousePress(Frame->sgSource->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QRect ExpressionCell(int row) const { return Frame->sgMap->visualItemRect(Frame->sgMap->item(row, 1)); }
    QString Expression(int row) const { return Frame->sgMap->item(row, 1)->text(); }

    QTemporaryDir Dir;
    std::unique_ptr<TMappingEnv> Env;
    std::unique_ptr<TMappingSetup> Frame;
    std::unique_ptr<TCSVImportSource> Source;
    bool Accepted = false;
    int DropRowSeen = -1;
};

TEST_F(TMappingSetupTest, LoadShowsPropertiesExpressionsAndFields)
{
    EXPECT_EQ(Frame->sgMap->rowCount(), 3);
    EXPECT_EQ(Frame->sgMap->item(2, 0)->text(), QStringLiteral("Business"));
    EXPECT_EQ(Expression(0), QStringLiteral("<Given>"));
    EXPECT_EQ(Frame->sgMap->horizontalHeaderItem(1)->text(), QStringLiteral("Property Source"));
    EXPECT_EQ(Frame->sgMap->currentColumn(), 1);
    EXPECT_EQ(Frame->sgSource->rowCount(), 3);
    EXPECT_EQ(Frame->sgSource->item(2, 0)->text(), QStringLiteral("Work Phone"));
    // Only the expressions can be selected.
    Frame->sgMap->setCurrentCell(1, 0);
    EXPECT_EQ(Frame->sgMap->currentColumn(), 1);
    TMappingEnv empty;
    EXPECT_THROW(Frame->Load(empty), EAssertionFailed);
}

TEST_F(TMappingSetupTest, TheNamesColumnOpensWithItsCaptionAndNamesWholeUntilTheUserSizesIt)
{
    TMappingEnv names(QStringList{"First Name", "Business Phone", "E-mail Address"});
    names.SourceFieldNames = {"Given"};
    TMappingSetup frame;
    frame.SetMapCaption(QStringLiteral("QV User Property"));
    frame.resize(540, 300);
    frame.show();
    frame.Load(names);
    QFont bold = frame.sgMap->font();
    bold.setWeight(QFont::Bold);
    int needed = QFontMetrics(frame.sgMap->horizontalHeader()->font()).horizontalAdvance(frame.MapCaption());
    for (const QString& name : names.PropertyNames)
        needed = std::max(needed, QFontMetrics(bold).horizontalAdvance(name));
    ASSERT_LE(needed, frame.sgMap->viewport()->width() / 2) << "the grid is too narrow for the case";
    EXPECT_GT(frame.sgMap->columnWidth(0), needed);

    // Sized by the user, it stays at the next Load (Back, then Next).
    frame.sgMap->setColumnWidth(0, 70);
    frame.Load(names);
    EXPECT_EQ(frame.sgMap->columnWidth(0), 70);
}

TEST_F(TMappingSetupTest, DroppedFieldGoesWhereThePointerIs)
{
    Frame->sgMap->item(1, 1)->setText(QStringLiteral("x"));
    Frame->sgMap->item(2, 1)->setText(QStringLiteral("Tel"));
    // On a property name: at the start of its expression.
    const QRect name = Frame->sgMap->visualItemRect(Frame->sgMap->item(1, 0));
    DragField(1, name.center());
    EXPECT_TRUE(Accepted);
    EXPECT_EQ(DropRowSeen, 1);
    EXPECT_EQ(Expression(1), QStringLiteral("<Family>x"));
    // Past the text of an expression: appended.
    DragField(2, QPoint(ExpressionCell(2).right() - 2, ExpressionCell(2).center().y()));
    EXPECT_EQ(Expression(2), QStringLiteral("Tel<Work Phone>"));
    EXPECT_EQ(Frame->DropRow(), -1);
    // An expression that cannot be tokenized still takes it, at its end.
    Frame->sgMap->item(0, 1)->setText(QStringLiteral("_left(<Given>"));
    DragField(1, QPoint(ExpressionCell(0).left() + 3, ExpressionCell(0).center().y()));
    EXPECT_EQ(Expression(0), QStringLiteral("_left(<Given><Family>"));
    Frame->StoreEdits();
    EXPECT_EQ(Env->Expressions, (QStringList{"_left(<Given><Family>", "<Family>x", "Tel<Work Phone>"}));
}

TEST_F(TMappingSetupTest, SampleModeShowsValuesAndBlocksEditsAndDrags)
{
    Frame->sgMap->item(1, 1)->setText(QStringLiteral("<Family>"));
    Frame->sgMap->item(2, 1)->setText(QStringLiteral("_leftn(<Work Phone>,3)"));
    Frame->EnterSampleMode(*Source);
    ASSERT_TRUE(Frame->InSampleMode());
    EXPECT_EQ(Frame->DisplayText(0), QStringLiteral("Ann"));
    EXPECT_EQ(Frame->DisplayText(2), QStringLiteral("555"));
    EXPECT_EQ(Frame->sgMap->editTriggers(), QAbstractItemView::NoEditTriggers);
    bool started = false;
    Frame->SetDragRunner([&started](QMimeData* data) {
        delete data;
        started = true;
    });
    QTest::mousePress(Frame->sgSource->viewport(), Qt::LeftButton, {},
                      Frame->sgSource->visualItemRect(Frame->sgSource->item(0, 0)).center());
    EXPECT_FALSE(started);
    // A drag under way is refused over the grid.
    std::unique_ptr<QMimeData> data(TMappingSetup::NewFieldMimeData(QStringLiteral("Family")));
    QDragMoveEvent move(ExpressionCell(1).center(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Frame->sgMap->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());

    Frame->SampleNext();
    EXPECT_EQ(Frame->DisplayText(0), QStringLiteral("Bob"));
    Frame->SampleFirst();
    EXPECT_EQ(Frame->DisplayText(0), QStringLiteral("Ann"));
    Frame->SampleLast();
    EXPECT_EQ(Frame->DisplayText(1), QStringLiteral("Hill"));
    Frame->SamplePrior();
    EXPECT_EQ(Frame->DisplayText(1), QStringLiteral("Lee"));
    // Previous on the first record leaves sample mode.
    Frame->SamplePrior();
    EXPECT_FALSE(Frame->InSampleMode());
    EXPECT_EQ(Frame->DisplayText(2), QStringLiteral("_leftn(<Work Phone>,3)"));
    EXPECT_NE(Frame->sgMap->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Next after the last leaves it too.
    Frame->EnterSampleMode(*Source);
    Frame->SampleLast();
    Frame->SampleNext();
    EXPECT_FALSE(Frame->InSampleMode());
    EXPECT_THROW(Frame->SampleFirst(), EAssertionFailed);
}

TEST_F(TMappingSetupTest, SampleModeNeedsAValidMapping)
{
    Frame->sgMap->item(1, 1)->setText(QStringLiteral("<Nope>"));
    EXPECT_THROW(Frame->EnterSampleMode(*Source), EQVMappingError);
    EXPECT_FALSE(Frame->InSampleMode());
}
} // namespace
