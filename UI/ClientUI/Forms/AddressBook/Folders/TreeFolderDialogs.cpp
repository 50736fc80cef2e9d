/*
 * Builds two modal dialogs that show a copy of a caller's folder tree and answer with nodes of the
 * original. The base constructor lays out the tree and the buttons, and each derived constructor
 * adds its own controls and signal connections. A Create function then sets the callbacks, fills
 * the copy through Prepare and refreshes the buttons, in that order. After that, a selection
 * change runs UpdateButtons, which maps the selected copy back to its source node and asks OnCheck
 * what is allowed there. OK either just accepts or first has OnCreate make the folder.
 */
#include "TreeFolderDialogs.h"

#include "AssertionFailed.h"
#include "FolderTrees.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
const char* const FolderDialogsModule = "TreeFolderDialogs";
}

// ---- shared --------------------------------------------------------------------------------

TTreeFolderDlgBase::TTreeFolderDlgBase(QWidget* owner, QTreeWidget& source, const QString& formName)
    : QDialog(owner), FSource(source)
{
    setObjectName(formName);
    setMinimumSize(250, 250);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainPanel = new QWidget(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(10, 10, 10, 10);
    TreeStaticText = new QLabel(MainPanel);
    TreeStaticText->setObjectName(QStringLiteral("TreeStaticText"));
    TreeStaticText->setTextFormat(Qt::PlainText);
    Tree = new QTreeWidget(MainPanel);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setHeaderHidden(true);
    Tree->setIndentation(19);
    main->addWidget(TreeStaticText);
    main->addWidget(Tree, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(10, 0, 10, 10);
    auto* bevel = new QFrame(BottomPanel);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bottom->addWidget(bevel);
    // The derived select dialog finds this row as item 1 of the panel's layout, after the line
    // above it. Adding or moving items in front of it breaks the cast there.
    auto* buttons = new QHBoxLayout;
    bottom->addLayout(buttons);
    bOK = new QPushButton(tr("OK"), BottomPanel);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(tr("Cancel"), BottomPanel);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    // Only Cancel is connected here. Each derived dialog connects OK itself, because its handler
    // has checks or work to do before accept.
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    layout->addWidget(MainPanel, 1);
    layout->addWidget(BottomPanel);
}

void TTreeFolderDlgBase::Prepare(QTreeWidgetItem* node, const QString& caption,
                                 const QString& prompt)
{
    // The node belongs to the source tree; its counterpart in the copy becomes the selection. With
    // the selection signal already connected, this call can run UpdateButtons, so the callbacks
    // have to be set before it.
    CopyTreeNodes(FSource, *Tree, node);
    setWindowTitle(caption);
    TreeStaticText->setText(prompt);
    Tree->setIndentation(FSource.indentation());
    Tree->setRootIsDecorated(FSource.rootIsDecorated());
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = Tree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    Tree->setPalette(palette);
}

QTreeWidgetItem* TTreeFolderDlgBase::GetSelectedSourceNode() const
{
    QTreeWidgetItem* selected = Tree->currentItem();
    // A tree widget can keep a current item that is no longer selected, for instance after a
    // Ctrl+click on it. That counts as no choice.
    if (selected == nullptr || !selected->isSelected())
        return nullptr;
    // The result is a node of the caller's tree and not of the copy, so it stays usable after the
    // dialog is gone.
    return FindCorrespondingNode(FSource, selected);
}

// ---- select folder -------------------------------------------------------------------------

TTreeSelectFolderDlg::TTreeSelectFolderDlg(QWidget* owner, QTreeWidget& source)
    : TTreeFolderDlgBase(owner, source, QStringLiteral("TreeSelectFolderDlg"))
{
    // Caption and prompt are only defaults; Prepare replaces both.
    setWindowTitle(tr("Select Folder"));
    resize(291, 303);
    TreeStaticText->setText(tr("Select folder"));
    bNew = new QPushButton(tr("New..."), BottomPanel);
    bNew->setObjectName(QStringLiteral("bNew"));
    // Without this, the button would become the default one when it gets the focus, and Enter
    // would then make a folder instead of confirming the choice.
    bNew->setAutoDefault(false);
    static_cast<QHBoxLayout*>(BottomPanel->layout()->itemAt(1)->layout())->insertWidget(0, bNew);
    connect(bOK, &QPushButton::clicked, this, &TTreeSelectFolderDlg::bOKClick);
    connect(bNew, &QPushButton::clicked, this, &TTreeSelectFolderDlg::bNewClick);
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, &TTreeSelectFolderDlg::UpdateButtons);
}

// Both buttons are off without a selection. With one, OK follows the result of OnCheck and New
// follows its canCreate argument, which starts as false, so the callback has to grant it
// explicitly. Without OnCheck, any selected folder can be confirmed.
void TTreeSelectFolderDlg::UpdateButtons()
{
    const bool selected = Tree->currentItem() != nullptr && Tree->currentItem()->isSelected();
    bOK->setEnabled(selected);
    if (!selected)
    {
        bNew->setEnabled(false);
        return;
    }
    if (OnCheck)
    {
        bool canCreate = false;
        bOK->setEnabled(OnCheck(GetSelectedSourceNode(), canCreate, Excluded));
        bNew->setEnabled(canCreate);
    }
}

void TTreeSelectFolderDlg::bOKClick()
{
    if (Tree->currentItem() == nullptr)
        RaiseAssertionFailed(FolderDialogsModule, __LINE__);
    accept();
}

void TTreeSelectFolderDlg::bNewClick()
{
    if (!OnNew)
        return;
    // This is a source node, so it can still be used below after the copy has been filled again.
    QTreeWidgetItem* selected = GetSelectedSourceNode();
    QTreeWidgetItem* made = nullptr;
    if (!OnNew(selected, made, Excluded))
        return;
    // The callback changed the source, so the copy is taken anew. The new folder becomes the
    // selection, or the former one stays selected when the callback reported success without
    // giving a node.
    CopyTreeNodes(FSource, *Tree, made != nullptr ? made : selected);
    UpdateButtons();
}

std::unique_ptr<TTreeSelectFolderDlg>
CreateSelectFolderDialog(QWidget* owner, QTreeWidget& source, QTreeWidgetItem* node,
                         const QString& caption, const QString& prompt, TTreeCheckEvent onCheck,
                         TTreeNewEvent onNew, void* excluded)
{
    auto dialog = std::make_unique<TTreeSelectFolderDlg>(owner, source);
    // The callbacks and the excluded object go in before Prepare, since filling the tree may
    // already ask OnCheck through the selection signal.
    dialog->OnCheck = std::move(onCheck);
    dialog->OnNew = std::move(onNew);
    dialog->Excluded = excluded;
    dialog->Prepare(node, caption, prompt);
    dialog->bNew->setVisible(static_cast<bool>(dialog->OnNew));
    dialog->UpdateButtons();
    return dialog;
}

// ---- new folder ----------------------------------------------------------------------------

TTreeNewFolderDlg::TTreeNewFolderDlg(QWidget* owner, QTreeWidget& source)
    : TTreeFolderDlgBase(owner, source, QStringLiteral("TreeNewFolderDlg"))
{
    resize(291, 358);
    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QVBoxLayout(TopPanel);
    top->setContentsMargins(10, 10, 10, 0);
    FolderNameStaticText = new QLabel(tr("Name"), TopPanel);
    FolderNameStaticText->setObjectName(QStringLiteral("FolderNameStaticText"));
    FolderNameEdit = new QLineEdit(TopPanel);
    FolderNameEdit->setObjectName(QStringLiteral("FolderNameEdit"));
    FolderNameStaticText->setBuddy(FolderNameEdit);
    top->addWidget(FolderNameStaticText);
    top->addWidget(FolderNameEdit);
    // Position 0 of the outer layout puts the name field above the tree, which the base
    // constructor has already added.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, TopPanel);
    TreeStaticText->setText(tr("Select where to create new folder"));
    FolderNameEdit->setFocus();
    connect(bOK, &QPushButton::clicked, this, &TTreeNewFolderDlg::bOKClick);
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, &TTreeNewFolderDlg::UpdateButtons);
    connect(FolderNameEdit, &QLineEdit::textChanged, this, &TTreeNewFolderDlg::UpdateButtons);
}

// OK needs a selected folder, a name that is not empty and, if OnCheck is set, its canCreate. The
// callback's return value is ignored here: a folder that may not be chosen itself can still accept
// a new one inside it.
void TTreeNewFolderDlg::UpdateButtons()
{
    const bool selected = Tree->currentItem() != nullptr && Tree->currentItem()->isSelected();
    bool enabled = selected && !FolderNameEdit->text().isEmpty();
    if (enabled && OnCheck)
    {
        bool canCreate = false;
        OnCheck(GetSelectedSourceNode(), canCreate, Excluded);
        enabled = canCreate;
    }
    bOK->setEnabled(enabled);
}

void TTreeNewFolderDlg::bOKClick()
{
    if (Tree->currentItem() == nullptr)
        RaiseAssertionFailed(FolderDialogsModule, __LINE__);
    QTreeWidgetItem* parent = GetSelectedSourceNode();
    const QString name = FolderNameEdit->text();
    // On failure the dialog stays open with the name and selection intact, so the user can change
    // them and try again.
    if (!OnCreate(parent, name, Excluded))
        return;
    // The callback gives no node back, so the made folder is looked up among the direct children
    // of its parent by the exact text typed, and the first match ends the search. With no parent
    // node the result stays null.
    NewNode = nullptr;
    if (parent != nullptr)
        for (int i = 0; i < parent->childCount() && NewNode == nullptr; ++i)
            if (parent->child(i)->text(0) == name)
                NewNode = parent->child(i);
    accept();
}

std::unique_ptr<TTreeNewFolderDlg>
CreateNewFolderDialog(QWidget* owner, QTreeWidget& source, QTreeWidgetItem* node,
                      const QString& caption, const QString& prompt, TTreeCheckEvent onCheck,
                      TTreeCreateEvent onCreate, void* excluded)
{
    // Checked up front because bOKClick calls OnCreate without testing it, and calling an empty
    // std::function throws.
    if (!onCreate)
        RaiseAssertionFailed(FolderDialogsModule, __LINE__);
    auto dialog = std::make_unique<TTreeNewFolderDlg>(owner, source);
    dialog->OnCheck = std::move(onCheck);
    dialog->OnCreate = std::move(onCreate);
    dialog->Excluded = excluded;
    dialog->Prepare(node, caption, prompt);
    dialog->UpdateButtons();
    return dialog;
}
