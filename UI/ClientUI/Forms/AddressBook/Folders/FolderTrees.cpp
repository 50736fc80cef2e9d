/*
 * Translates between tree nodes and text paths, and uses those paths to save, restore and select
 * nodes. Writing climbs from a node to its top-level ancestor; reading splits the path into
 * captions and descends one level per caption, so the quoting on one side must match the splitting
 * on the other. Copying a tree works without paths: nodes are matched level by level on caption
 * and data. The drag step stands apart and keeps no state between calls; its caller repeats it by
 * the interval returned.
 */
#include "FolderTrees.h"

#include <QScrollBar>
#include <QTreeWidget>

namespace FolderTreePaths
{
// Doubles each quote inside the caption, so that Split can tell it from the closing one: with % as
// the quote, "C 50%" becomes "%C 50%%%".
QString Quoted(const QString& caption, QChar quote)
{
    QString doubled = caption;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// Looks for the characters that would end an unquoted caption in Split or be taken for its opening
// quote. An empty caption needs no quotes by this test; GetSelectedTreeNodePath handles the one
// case where it matters.
bool NeedsQuotes(const QString& caption, QChar delimiter, QChar quote)
{
    for (QChar c : caption)
        if (c.unicode() <= 32 || c == quote || c == delimiter)
            return true;
    return false;
}

// The captions of a path by the delimited-text rules: blanks and control
// characters between captions skipped (a blank also ends an unquoted
// caption), quoted captions with doubled quotes, a trailing delimiter
// giving an empty caption.
QStringList Split(const QString& path, QChar delimiter, QChar quote)
{
    QStringList captions;
    const qsizetype n = path.size();
    // One leading delimiter is dropped, so "\A\B" and "A\B" give the same captions, and a
    // delimiter alone gives none.
    qsizetype i = path.startsWith(delimiter) ? 1 : 0;
    const auto blank = [&](qsizetype at)
    { return at < n && path[at].unicode() >= 1 && path[at].unicode() <= 32; };
    while (blank(i))
        ++i;
    while (i < n)
    {
        QString caption;
        if (path[i] == quote)
        {
            ++i;
            while (i < n)
            {
                // A quote followed by another adds one quote to the caption; any other quote
                // closes it. In "%C 50%%%" the first two of the three trailing quotes give one %
                // and the third closes. A missing closing quote lets the caption run to the end of
                // the path.
                if (path[i] == quote)
                {
                    ++i;
                    if (i < n && path[i] == quote)
                        caption += path[i++];
                    else
                        break;
                }
                else
                    caption += path[i++];
            }
        }
        else
            while (i < n && path[i].unicode() > 32 && path[i] != delimiter)
                caption += path[i++];
        captions << caption;
        while (blank(i))
            ++i;
        if (i < n && path[i] == delimiter)
        {
            // "A\" gives "A" and an empty caption, so it asks for a child without a caption and
            // not for A itself.
            if (i + 1 == n)
                captions << QString();
            do
                ++i;
            while (blank(i));
        }
    }
    return captions;
}

void SaveBranch(const QTreeWidgetItem* node, QChar delimiter, QChar quote, QStringList& list)
{
    // A collapsed node ends the branch: expanded nodes below it are not visited.
    if (!node->isExpanded())
        return;
    bool childExpanded = false;
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->isExpanded())
        {
            childExpanded = true;
            SaveBranch(node->child(i), delimiter, quote, list);
        }
    // Written only when no child is expanded, as restoring a child's path opens its ancestors too.
    // With A and its child B expanded, only B's path is stored.
    if (!childExpanded)
        list << GetTreeNodePath(node, delimiter, quote);
}

bool SameNode(const QTreeWidgetItem* a, const QTreeWidgetItem* b)
{
    return a->text(0) == b->text(0) &&
           a->data(0, FolderNodeDataRole) == b->data(0, FolderNodeDataRole);
}

// Copies the node with everything below it. The result has no parent yet and belongs to the
// caller; whether nodes were expanded is not carried over.
QTreeWidgetItem* CopyNode(const QTreeWidgetItem* source)
{
    auto* copy = new QTreeWidgetItem;
    copy->setText(0, source->text(0));
    copy->setIcon(0, source->icon(0));
    copy->setData(0, FolderNodeDataRole, source->data(0, FolderNodeDataRole));
    for (int i = 0; i < source->childCount(); ++i)
        copy->addChild(CopyNode(source->child(i)));
    return copy;
}
} // namespace FolderTreePaths

QString GetTreeNodePath(const QTreeWidgetItem* node, QChar delimiter, QChar quote)
{
    QString path;
    // Climbing from the node, each ancestor is put in front, so the path reads from the top down.
    for (; node != nullptr; node = node->parent())
        path.prepend(delimiter + FolderTreePaths::Quoted(node->text(0), quote));
    return path;
}

void SaveExpandedTreeNodes(const QTreeWidget& tree, QChar delimiter, QChar quote, QStringList& list)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        FolderTreePaths::SaveBranch(tree.topLevelItem(i), delimiter, quote, list);
}

QTreeWidgetItem* FindTreeNodeByPath(const QTreeWidget& tree, QChar delimiter, QChar quote,
                                    const QString& path)
{
    const QStringList captions = FolderTreePaths::Split(path, delimiter, quote);
    if (captions.isEmpty())
        return nullptr;
    QTreeWidgetItem* found = nullptr;
    for (const QString& caption : captions)
    {
        const int count = found != nullptr ? found->childCount() : tree.topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        // The first sibling with the exact caption wins, upper and lower case being different. Of
        // two siblings with one caption the second is never reached, even if only it has the rest
        // of the path.
        for (int i = 0; i < count && next == nullptr; ++i)
        {
            QTreeWidgetItem* candidate = found != nullptr ? found->child(i) : tree.topLevelItem(i);
            if (candidate->text(0) == caption)
                next = candidate;
        }
        if (next == nullptr)
            return nullptr;
        found = next;
    }
    return found;
}

void RestoreExpandedTreeNodes(QTreeWidget& tree, QChar delimiter, QChar quote,
                              const QStringList& list)
{
    for (const QString& path : list)
        for (QTreeWidgetItem* node = FindTreeNodeByPath(tree, delimiter, quote, path);
             node != nullptr; node = node->parent())
            node->setExpanded(true);
}

void SelectTreeNodeByPath(QTreeWidget& tree, QChar delimiter, QChar quote, const QString& path)
{
    QTreeWidgetItem* node = FindTreeNodeByPath(tree, delimiter, quote, path);
    if (node == nullptr)
        return;
    node->setExpanded(true);
    tree.setCurrentItem(node);
    // Scrolling to the node also opens its collapsed ancestors, so it becomes visible.
    tree.scrollToItem(node);
}

QString GetSelectedTreeNodePath(const QTreeWidget& tree, QChar delimiter, QChar quote)
{
    const QTreeWidgetItem* node = tree.currentItem();
    // The current node can be unselected, for instance after the selection was cleared; that
    // counts as no selection.
    if (node == nullptr || !node->isSelected())
        return QString();
    QStringList captions;
    for (; node != nullptr; node = node->parent())
        captions.prepend(node->text(0));
    // A single empty caption would join to an empty string, which means no selection. Two quotes
    // are given instead, and Split reads them back as one empty caption.
    if (captions.size() == 1 && captions.front().isEmpty())
        return QString(2, quote);
    for (QString& caption : captions)
        if (FolderTreePaths::NeedsQuotes(caption, delimiter, quote))
            caption = FolderTreePaths::Quoted(caption, quote);
    return captions.join(delimiter);
}

int MouseHoverTime()
{
    // The X desktop has no hover-time setting; the usual default.
    return 400;
}

int AutoScrollTreeOnDrag(QTreeWidget& tree, const QPoint& screenPoint, int hoverTime)
{
    QWidget* client = tree.viewport();
    const QPoint point = client->mapFromGlobal(screenPoint);
    const int hover = hoverTime > 0 ? hoverTime : 400;
    QScrollBar* bar = nullptr;
    QAbstractSlider::SliderAction step = QAbstractSlider::SliderNoAction;
    int interval = 0;
    // A view higher than 50 pixels scrolls only vertically, a lower one only sideways if it is
    // wide enough. The zones are 25 pixels deep at both ends, so above 50 pixels they cannot
    // overlap.
    if (client->height() > 50)
    {
        if (point.y() < 25)
            step = QAbstractSlider::SliderSingleStepSub;
        else if (point.y() > client->height() - 25)
            step = QAbstractSlider::SliderSingleStepAdd;
        if (step != QAbstractSlider::SliderNoAction)
        {
            bar = tree.verticalScrollBar();
            // A quarter of the hover time: 400 gives a step each 100 milliseconds. Sideways it is
            // an eighth, 50.
            interval = hover / 4;
        }
    }
    else if (client->width() > 50)
    {
        if (point.x() < 25)
            step = QAbstractSlider::SliderSingleStepSub;
        else if (point.x() > client->width() - 25)
            step = QAbstractSlider::SliderSingleStepAdd;
        if (step != QAbstractSlider::SliderNoAction)
        {
            bar = tree.horizontalScrollBar();
            interval = hover / 8;
        }
    }
    // Taken before the step, so that the comparison below shows whether anything really moved.
    const int horizontal = tree.horizontalScrollBar()->value();
    const int vertical = tree.verticalScrollBar()->value();
    if (bar != nullptr)
        bar->triggerAction(step);
    // Also true inside a zone when the bar is already at its end: the node under the point opens,
    // and the interval returned is still not 0.
    if (horizontal == tree.horizontalScrollBar()->value() &&
        vertical == tree.verticalScrollBar()->value())
    {
        if (QTreeWidgetItem* node = tree.itemAt(point); node != nullptr && !node->isExpanded())
            node->setExpanded(true);
    }
    else
        client->update();
    return interval;
}

QTreeWidgetItem* FindCorrespondingNode(const QTreeWidget& tree, const QTreeWidgetItem* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->parent() == nullptr)
    {
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (FolderTreePaths::SameNode(tree.topLevelItem(i), node))
                return tree.topLevelItem(i);
        return nullptr;
    }
    // The parent is matched first, up to the top level, so equal nodes in different branches are
    // not confused. Among equal siblings the first is taken.
    QTreeWidgetItem* parent = FindCorrespondingNode(tree, node->parent());
    if (parent == nullptr)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (FolderTreePaths::SameNode(parent->child(i), node))
            return parent->child(i);
    return nullptr;
}

void CopyTreeNodes(const QTreeWidget& source, QTreeWidget& target, const QTreeWidgetItem* node)
{
    // No repainting while the nodes are replaced; it must be switched on again below.
    target.setUpdatesEnabled(false);
    // Deletes the target's nodes, so the node passed in must not be one of them: it is read after
    // this.
    target.clear();
    for (int i = 0; i < source.topLevelItemCount(); ++i)
        target.addTopLevelItem(FolderTreePaths::CopyNode(source.topLevelItem(i)));
    if (node != nullptr)
        if (QTreeWidgetItem* counterpart = FindCorrespondingNode(target, node))
            target.setCurrentItem(counterpart);
    target.setUpdatesEnabled(true);
    if (QTreeWidgetItem* selected = target.currentItem();
        selected != nullptr && selected->isSelected())
    {
        selected->setExpanded(true);
        target.scrollToItem(selected);
    }
}
