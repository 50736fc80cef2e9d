#pragma once

// The two modal folder dialogs of the folder views: choose a folder of a
// tree (optionally making a new one there) and name a new folder and choose
// where it goes. Each shows a copy of the caller's tree and answers with
// the caller's node; what a node stands for stays with the caller's
// callbacks. The excluded object is handed through to them untouched.

#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Whether the source node may be chosen; can-create: whether a new folder
// may be made in it.
using TTreeCheckEvent = std::function<bool(QTreeWidgetItem* node, bool& canCreate, void* excluded)>;
// Makes a folder (typically through the new-folder dialog) and gives its
// source node; true when something was made.
using TTreeNewEvent =
    std::function<bool(QTreeWidgetItem* node, QTreeWidgetItem*& newNode, void* excluded)>;
// Makes a folder of that name in the node's folder; false when it failed
// (the callback told the user).
using TTreeCreateEvent =
    std::function<bool(QTreeWidgetItem* node, const QString& name, void* excluded)>;

// Shared by both: the copy of the source tree, the prompt, the buttons.
class TTreeFolderDlgBase : public QDialog
{
    Q_OBJECT

public:
    // The source node of the dialog's selection, or null.
    QTreeWidgetItem* GetSelectedSourceNode() const;
    // The copy of the source tree with the node's counterpart selected,
    // the caption, prompt and view settings.
    void Prepare(QTreeWidgetItem* node, const QString& caption, const QString& prompt);

    QLabel* TreeStaticText = nullptr;
    QTreeWidget* Tree = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

protected:
    TTreeFolderDlgBase(QWidget* owner, QTreeWidget& source, const QString& formName);
    QWidget* MainPanel = nullptr;
    QWidget* BottomPanel = nullptr;
    QTreeWidget& FSource;
};

class TTreeSelectFolderDlg final : public TTreeFolderDlgBase
{
    Q_OBJECT

public:
    TTreeSelectFolderDlg(QWidget* owner, QTreeWidget& source);
    void UpdateButtons();

    TTreeCheckEvent OnCheck;
    TTreeNewEvent OnNew;
    void* Excluded = nullptr;
    QPushButton* bNew = nullptr;

    void bOKClick();
    void bNewClick();
};

class TTreeNewFolderDlg final : public TTreeFolderDlgBase
{
    Q_OBJECT

public:
    TTreeNewFolderDlg(QWidget* owner, QTreeWidget& source);
    void UpdateButtons();
    // After OK: the source node of the made folder, or null when it got
    // another caption than the one typed.
    QTreeWidgetItem* NewNode = nullptr;

    TTreeCheckEvent OnCheck;
    TTreeCreateEvent OnCreate;
    void* Excluded = nullptr;
    QLabel* FolderNameStaticText = nullptr;
    QLineEdit* FolderNameEdit = nullptr;

    void bOKClick();

private:
    QWidget* TopPanel = nullptr;
};

// The caller shows the dialog modally and reads GetSelectedSourceNode
// after OK.
std::unique_ptr<TTreeSelectFolderDlg>
CreateSelectFolderDialog(QWidget* owner, QTreeWidget& source, QTreeWidgetItem* node,
                         const QString& caption, const QString& prompt, TTreeCheckEvent onCheck,
                         TTreeNewEvent onNew, void* excluded);
// A missing OnCreate is an assertion failure. After OK: NewNode.
std::unique_ptr<TTreeNewFolderDlg>
CreateNewFolderDialog(QWidget* owner, QTreeWidget& source, QTreeWidgetItem* node,
                      const QString& caption, const QString& prompt, TTreeCheckEvent onCheck,
                      TTreeCreateEvent onCreate, void* excluded);
