#pragma once

// The tree functions the folder views share (books, buddy groups,
// voicemail boxes): expanded nodes and the selection kept as text paths of
// node captions, the auto-scroll step under a resting drag, and copying a
// tree into another with the nodes matched by caption and data. They know
// nothing about what the nodes stand for. User-interface thread only.

#include <QChar>
#include <QPoint>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

// The role that carries a node's data (what the caller's node stands for).
constexpr int FolderNodeDataRole = Qt::UserRole;

// The delimiter and each caption quoted, from the top-level node down;
// empty for no node.
QString GetTreeNodePath(const QTreeWidgetItem* node, QChar delimiter, QChar quote);
// Appends the path of each deepest expanded node of every expanded branch.
void SaveExpandedTreeNodes(const QTreeWidget& tree, QChar delimiter, QChar quote,
                           QStringList& list);
// Expands each listed node with its ancestors; paths that no longer
// resolve are skipped.
void RestoreExpandedTreeNodes(QTreeWidget& tree, QChar delimiter, QChar quote,
                              const QStringList& list);
// Expands and selects the path's node; nothing when it does not resolve.
void SelectTreeNodeByPath(QTreeWidget& tree, QChar delimiter, QChar quote, const QString& path);
// The selected node's captions joined by the delimiter, quoted only where
// needed; empty without a selection.
QString GetSelectedTreeNodePath(const QTreeWidget& tree, QChar delimiter, QChar quote);
// The node of the path (a leading delimiter is optional), or null.
QTreeWidgetItem* FindTreeNodeByPath(const QTreeWidget& tree, QChar delimiter, QChar quote,
                                    const QString& path);

// The system's mouse hover time in milliseconds (400 where there is none).
int MouseHoverTime();
// One step under a drag resting at the screen point: a line towards the
// edge zone it is in, else the collapsed node under it opened; the repeat
// interval (0 outside the zones).
int AutoScrollTreeOnDrag(QTreeWidget& tree, const QPoint& screenPoint,
                         int hoverTime = MouseHoverTime());

// The tree's node of the same caption and data path as the other tree's
// node, or null.
QTreeWidgetItem* FindCorrespondingNode(const QTreeWidget& tree, const QTreeWidgetItem* node);
// The target's nodes replaced by a collapsed copy of the source's
// (captions, data, icons); the node's counterpart selected, opened and
// shown when given.
void CopyTreeNodes(const QTreeWidget& source, QTreeWidget& target, const QTreeWidgetItem* node);
