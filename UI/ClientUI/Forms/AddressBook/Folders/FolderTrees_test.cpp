// The folder trees' paths, the auto-scroll step under a drag, the copy
// between trees, and the select-folder and new-folder dialogs.

#include "FolderTrees.h"
#include "TreeFolderDialogs.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>

// The tests stand in this namespace beside their helpers: behind a using
// directive the helpers would meet those of the same name in the test files
// after this one in a unity batch, and an overload could be taken for theirs.
namespace FolderTreeTests
{
// The quote is a character that the caption "C 50%" contains, so the paths below also test the
// doubling.
const QChar Delimiter = QLatin1Char('\\');
const QChar Quote = QLatin1Char('%');

// Appended as the parent's last child, which then owns it; a later test relies on that order.
QTreeWidgetItem* Node(QTreeWidgetItem* parent, const QString& caption, int data = 0)
{
    auto* node = new QTreeWidgetItem(parent);
    node->setText(0, caption);
    node->setData(0, FolderNodeDataRole, data);
    return node;
}

QTreeWidgetItem* TopNode(QTreeWidget& tree, const QString& caption, int data = 0)
{
    auto* node = new QTreeWidgetItem(&tree);
    node->setText(0, caption);
    node->setData(0, FolderNodeDataRole, data);
    return node;
}

QStringList Expanded(const QTreeWidget& tree)
{
    QStringList list;
    // The iterator wants a tree that is not const, but nothing is changed. It goes through the
    // nodes in tree order, a parent before its children, and also inside collapsed branches.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        if ((*it)->isExpanded())
            list << (*it)->text(0);
    return list;
}

// A picture shows something when no colour covers nearly all of it.
bool GrabShowsSomething(QWidget& widget, const QString& name)
{
    // Renders the widget and saves the picture under artifacts in the working directory. Whether
    // saving worked does not affect the result.
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral("artifacts"));
    image.save(QStringLiteral("artifacts/") + name, "PNG");
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);
    // At least three colours, and the most frequent below 98 percent: of 10000 pixels it may cover
    // at most 9799.
    return counts.size() >= 3 && most < image.width() * image.height() * 98 / 100;
}

// Two branches of three levels, all collapsed at first: A, B, leaf and "C 50%", D, leaf. Each node
// has its own data number, so the two leaves differ in data and not in caption.
class TFolderTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        A = TopNode(Tree, QStringLiteral("A"), 1);
        B = Node(A, QStringLiteral("B"), 2);
        Node(B, QStringLiteral("leaf"), 3);
        C = TopNode(Tree, QStringLiteral("C 50%"), 4);
        D = Node(C, QStringLiteral("D"), 5);
        Node(D, QStringLiteral("leaf"), 6);
    }
    // The application before the tree.
    bool FApplication = (EnsureTestApplication(), true);
    // Members are initialised in the order declared, and a widget needs the application object to
    // exist first.
    QTreeWidget Tree;
    // Owned by Tree; kept here only to reach the nodes directly.
    QTreeWidgetItem *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
};

TEST_F(TFolderTreeTest, OnlyTheDeepestExpandedNodesAreStoredAndRestoringOpensTheirBranches)
{
    A->setExpanded(true);
    B->setExpanded(true);
    D->setExpanded(true); // inside the collapsed C: not stored
    // An entry already in the list shows that saving appends and does not replace.
    QStringList stored{QStringLiteral("kept")};
    SaveExpandedTreeNodes(Tree, Delimiter, Quote, stored);
    // A has no path of its own, as its child B is expanded.
    EXPECT_EQ(stored, (QStringList{"kept", "\\%A%\\%B%"}));

    Tree.collapseAll();
    // The first path fails at its second caption and is skipped; the second opens B and, by
    // climbing, A.
    RestoreExpandedTreeNodes(Tree, Delimiter, Quote, {"\\%A%\\%gone%", "\\%A%\\%B%"});
    EXPECT_EQ(Expanded(Tree), (QStringList{"A", "B"}));
}

TEST_F(TFolderTreeTest, PathsQuoteCaptionsAndMatchThemExactly)
{
    // Three percent signs: two for the one in the caption, the third closing the quotes.
    EXPECT_EQ(GetTreeNodePath(D, Delimiter, Quote), "\\%C 50%%%\\%D%");
    EXPECT_EQ(GetTreeNodePath(nullptr, Delimiter, Quote), "");

    // With and without the leading delimiter and quotes, blanks around captions, another letter
    // case, a missing child, no caption at all, and a trailing delimiter, which asks for a child
    // with an empty caption that A does not have.
    const struct
    {
        const char* Path;
        QTreeWidgetItem* Found;
    } cases[] = {
        {"\\%C 50%%%\\%D%", D}, {"%C 50%%%\\D", D}, {"A\\B", B},
        {"  A \\ B", B},        {"a\\B", nullptr},  {"\\%A%\\%gone%", nullptr},
        {"", nullptr},          {"\\", nullptr},    {"A\\", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTreeNodeByPath(Tree, Delimiter, Quote, QString::fromLatin1(c.Path)), c.Found)
            << c.Path;

    SelectTreeNodeByPath(Tree, Delimiter, Quote, "\\%C 50%%%\\%D%");
    EXPECT_EQ(Tree.currentItem(), D);
    EXPECT_TRUE(D->isExpanded());
    // Quoted only where needed: "C 50%" has a blank and a quote character, D has neither.
    EXPECT_EQ(GetSelectedTreeNodePath(Tree, Delimiter, Quote), "%C 50%%%\\D");
    // A path that no longer resolves changes nothing.
    SelectTreeNodeByPath(Tree, Delimiter, Quote, "\\%A%\\%gone%");
    EXPECT_EQ(Tree.currentItem(), D);
    EXPECT_FALSE(A->isExpanded());

    Tree.setCurrentItem(B);
    EXPECT_EQ(GetSelectedTreeNodePath(Tree, Delimiter, Quote), "A\\B");
    B->setText(0, QString());
    A->setText(0, QString());
    Tree.setCurrentItem(A);
    // The sole empty caption gives two quotes, unlike the empty string for no selection below.
    EXPECT_EQ(GetSelectedTreeNodePath(Tree, Delimiter, Quote), "%%");
    // The node stays current when the selection is cleared, so this covers the check for being
    // selected.
    Tree.clearSelection();
    EXPECT_EQ(GetSelectedTreeNodePath(Tree, Delimiter, Quote), "");
}

TEST(FolderTreeAutoScroll, ADragNearAnEdgeScrollsALineElseOpensTheNodeUnderIt)
{
    EnsureTestApplication();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    // Many more rows than 200 pixels can show, so the bar has a range; each has a child, so there
    // is something to open.
    for (int i = 0; i < 60; ++i)
        Node(TopNode(tree, QStringLiteral("Folder %1").arg(i)), QStringLiteral("child"));
    tree.resize(200, 200);
    tree.show();
    // The scroll bar's range is set while events are handled, so this must come before the bar is
    // used.
    QCoreApplication::processEvents();
    QWidget* client = tree.viewport();
    QScrollBar* bar = tree.verticalScrollBar();
    // With a smaller maximum the next line would be cut down to it, and the comparisons with 10
    // would fail.
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(10);

    const QPoint nearTop = client->mapToGlobal(QPoint(30, 10));
    // 10 pixels from the top lies in the 25 pixel zone: one line up, and 400 / 4 = 100.
    EXPECT_EQ(AutoScrollTreeOnDrag(tree, nearTop, 400), 100);
    EXPECT_LT(bar->value(), 10);
    EXPECT_EQ(
        AutoScrollTreeOnDrag(tree, client->mapToGlobal(QPoint(30, client->height() - 10)), 400),
        100);
    // The middle is in neither zone, so nothing is to be repeated.
    EXPECT_EQ(
        AutoScrollTreeOnDrag(tree, client->mapToGlobal(QPoint(30, client->height() / 2)), 400), 0);

    // At the very top nothing scrolls: the node under the point opens.
    bar->setValue(0);
    QTreeWidgetItem* under = tree.itemAt(QPoint(30, 10));
    ASSERT_NE(under, nullptr);
    // The point is still in the zone, so the interval stays 100 although the bar cannot go below
    // 0.
    EXPECT_EQ(AutoScrollTreeOnDrag(tree, nearTop, 400), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(under->isExpanded());

    // A low tree scrolls sideways only, at half the pace.
    tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree.resize(200, 60);
    QCoreApplication::processEvents();
    // The sideways branch is taken only up to a height of 50.
    ASSERT_LE(client->height(), 50);
    const int top = bar->value();
    // 10 pixels from the left edge: 400 / 8 = 50.
    EXPECT_EQ(AutoScrollTreeOnDrag(tree, client->mapToGlobal(QPoint(10, 5)), 400), 50);
    EXPECT_EQ(AutoScrollTreeOnDrag(tree, client->mapToGlobal(QPoint(client->width() - 5, 5)), 400),
              50);
    EXPECT_EQ(AutoScrollTreeOnDrag(tree, client->mapToGlobal(QPoint(100, 5)), 400), 0);
    // At y = 5 a higher view would have scrolled up; here the vertical bar is left alone.
    EXPECT_EQ(bar->value(), top);
}

TEST_F(TFolderTreeTest, CopiesMatchNodesByCaptionAndData)
{
    // Not what opens A in the copy: that comes from showing the selected B below it.
    A->setExpanded(true);
    QTreeWidget copy;
    CopyTreeNodes(Tree, copy, B);
    ASSERT_EQ(copy.topLevelItemCount(), 2);
    QTreeWidgetItem* copiedB = copy.currentItem();
    ASSERT_NE(copiedB, nullptr);
    EXPECT_EQ(copiedB->text(0), "B");
    // The selection is opened and shown (its parent opened), nothing else.
    EXPECT_EQ(Expanded(copy), (QStringList{"A", "B"}));
    // Matching works in both directions, from the copy back to the source too.
    EXPECT_EQ(FindCorrespondingNode(Tree, copiedB), B);
    EXPECT_EQ(FindCorrespondingNode(copy, D)->text(0), "D");
    // Same caption, other data: no counterpart.
    B->setData(0, FolderNodeDataRole, 99);
    // The copied node still carries 2 while B now has 99.
    EXPECT_EQ(FindCorrespondingNode(Tree, copiedB), nullptr);
    EXPECT_EQ(FindCorrespondingNode(Tree, nullptr), nullptr);
}

TEST_F(TFolderTreeTest, SelectFolderDialogEnablesByTheSelectionAndTheCheck)
{
    // No start node and no callbacks: nothing is selected, so neither button is enabled, and
    // "New..." is hidden.
    auto plain = CreateSelectFolderDialog(nullptr, Tree, nullptr, "Move", "Where to", nullptr,
                                          nullptr, nullptr);
    EXPECT_EQ(plain->objectName(), "TreeSelectFolderDlg");
    EXPECT_EQ(plain->windowTitle(), "Move");
    EXPECT_TRUE(plain->bNew->isHidden());
    EXPECT_FALSE(plain->bOK->isEnabled());
    EXPECT_FALSE(plain->bNew->isEnabled());
    EXPECT_EQ(plain->GetSelectedSourceNode(), nullptr);

    // Only its address matters: it is the pointer the dialog has to hand through to the callbacks.
    int excluded = 0;
    std::vector<QTreeWidgetItem*> checked;
    auto dialog = CreateSelectFolderDialog(
        nullptr, Tree, B, "Copy", "Select folder",
        [&](QTreeWidgetItem* node, bool& canCreate, void* passed)
        {
            EXPECT_EQ(passed, &excluded);
            checked.push_back(node);
            // Two separate answers: C refuses only new folders, A refuses only being chosen. The
            // nodes compared are those of the source tree, not of the dialog's copy.
            canCreate = node != C;
            return node != A;
        },
        [&](QTreeWidgetItem* node, QTreeWidgetItem*& made, void*)
        {
            // Made in the source tree under the given node and handed back through the reference.
            made = Node(node, QStringLiteral("New"), 7);
            return true;
        },
        &excluded);
    EXPECT_FALSE(dialog->bNew->isHidden());
    EXPECT_EQ(dialog->GetSelectedSourceNode(), B);
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.back(), B);
    EXPECT_TRUE(dialog->bOK->isEnabled());
    EXPECT_TRUE(dialog->bNew->isEnabled());

    // The dialog shows a copy, so a source node must be translated before it can be selected
    // there.
    dialog->Tree->setCurrentItem(FindCorrespondingNode(*dialog->Tree, A));
    EXPECT_FALSE(dialog->bOK->isEnabled());
    dialog->Tree->setCurrentItem(FindCorrespondingNode(*dialog->Tree, C));
    EXPECT_TRUE(dialog->bOK->isEnabled());
    EXPECT_FALSE(dialog->bNew->isEnabled());

    // "New..." makes a folder in the source tree: the copy shows it selected.
    dialog->Tree->setCurrentItem(FindCorrespondingNode(*dialog->Tree, B));
    dialog->bNew->click();
    ASSERT_NE(dialog->GetSelectedSourceNode(), nullptr);
    EXPECT_EQ(dialog->GetSelectedSourceNode()->text(0), "New");
    // The result is the source's node, under the real B, and not its copy.
    EXPECT_EQ(dialog->GetSelectedSourceNode()->parent(), B);

    dialog->show();
    EXPECT_TRUE(GrabShowsSomething(*dialog, "TreeSelectFolderDlg.png"));
    dialog->bOK->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(TFolderTreeTest, NewFolderDialogNeedsANameAndGivesTheNodeOfTheNameAsTyped)
{
    // Captured by reference, so the same dialog can first fail and then succeed.
    bool refuse = false;
    auto dialog = CreateNewFolderDialog(
        nullptr, Tree, A, "New Book", "Select where to create new folder",
        [](QTreeWidgetItem* node, bool& canCreate, void*)
        {
            // Compared by caption; among the top-level nodes only "C 50%" refuses new folders.
            canCreate = node->text(0) != "C 50%";
            return false; // not what decides here
        },
        [&](QTreeWidgetItem* node, const QString& name, void*)
        {
            if (refuse)
                return false;
            Node(node, name.trimmed());
            return true;
        },
        nullptr);
    EXPECT_EQ(dialog->objectName(), "TreeNewFolderDlg");
    EXPECT_FALSE(dialog->bOK->isEnabled()); // no name yet
    dialog->FolderNameEdit->setText("Friends");
    EXPECT_TRUE(dialog->bOK->isEnabled());
    // The name is still filled in, so it is the refused node alone that disables the button.
    dialog->Tree->setCurrentItem(FindCorrespondingNode(*dialog->Tree, C));
    EXPECT_FALSE(dialog->bOK->isEnabled());
    dialog->Tree->setCurrentItem(FindCorrespondingNode(*dialog->Tree, A));
    EXPECT_TRUE(dialog->bOK->isEnabled());

    dialog->show();
    EXPECT_TRUE(GrabShowsSomething(*dialog, "TreeNewFolderDlg.png"));

    // A failed create keeps the dialog open with the name.
    refuse = true;
    dialog->bOK->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->FolderNameEdit->text(), "Friends");
    refuse = false;
    dialog->bOK->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_NE(dialog->NewNode, nullptr);
    // The new node is found in the source tree, under the folder selected in the dialog.
    EXPECT_EQ(dialog->NewNode->parent(), A);
    EXPECT_EQ(dialog->NewNode->text(0), "Friends");

    // The callback trimmed the name: made, but not the node of the name typed.
    auto trimmed = CreateNewFolderDialog(
        nullptr, Tree, A, "New Book", "", nullptr,
        [](QTreeWidgetItem* node, const QString& name, void*)
        {
            Node(node, name.trimmed());
            return true;
        },
        nullptr);
    // The node made is called "Family", so looking for " Family " with its blanks finds nothing,
    // though the dialog is accepted.
    trimmed->FolderNameEdit->setText(" Family ");
    trimmed->bOK->click();
    EXPECT_EQ(trimmed->result(), QDialog::Accepted);
    EXPECT_EQ(trimmed->NewNode, nullptr);
    // New children are appended, so the last child of A is the one just made.
    EXPECT_EQ(A->child(A->childCount() - 1)->text(0), "Family");
}

} // namespace FolderTreeTests
