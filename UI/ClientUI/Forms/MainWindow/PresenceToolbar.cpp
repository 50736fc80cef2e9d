/*
 * Builds tool bars of checkable actions and converts between their checked states and a bit set in
 * which presence n is bit n. Filling a bar discards its old actions, makes one per shown presence,
 * wires each to a click handler or to a shared action, and then lets a draw callback give it its
 * icon. The "Tag" property written during filling is what the selection functions and the default
 * drawing later read back. The bar's own "PresenceImages" property carries the picture choice from
 * the filling to the drawing.
 */
#include "PresenceToolbar.h"

#include "QVUserGraphicRes.h"

#include <QActionGroup>
#include <QIcon>
#include <QToolBar>

#include <memory>

namespace PresenceToolbarDetail
{
// An action without a numeric "Tag" fails the conversion and is skipped by the callers, so
// separators or other actions on the bar do no harm. The range check also keeps the callers' shift
// 1u << tag within the presence bits.
bool PresenceTag(const QAction* button, int& tag)
{
    bool ok = false;
    tag = button->property("Tag").toInt(&ok);
    return ok && tag >= 0 && tag <= 10;
}

std::unique_ptr<TDefPresenceBarCustomDrawBtnHolder>& Holder()
{
    static std::unique_ptr<TDefPresenceBarCustomDrawBtnHolder> holder;
    return holder;
}
} // namespace PresenceToolbarDetail

using namespace PresenceToolbarDetail;

TClientPresenceSet GetPresenceToolbarSelection(const QToolBar* toolbar)
{
    TClientPresenceSet selection = 0;
    for (const QAction* button : toolbar->actions())
    {
        int tag = 0;
        // With buttons 0 and 3 down the result is 1 | 8 = 9.
        if (button->isChecked() && PresenceTag(button, tag))
            selection |= static_cast<TClientPresenceSet>(1u << tag);
    }
    return selection;
}

void SetPresenceToolbarSelection(QToolBar* toolbar, TClientPresenceSet selection)
{
    // setChecked emits toggled but not triggered, so setting the selection from code does not run
    // the click handlers.
    for (QAction* button : toolbar->actions())
    {
        int tag = 0;
        if (PresenceTag(button, tag))
            button->setChecked((selection & (1u << tag)) != 0);
    }
}

void FillPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down, int appearance,
                         bool withImages, bool grouped, QAction* action, const TPresenceButtonClick& onClick,
                         const TPresenceBarCustomDraw& customDraw)
{
    const QList<QAction*> old = toolbar->actions();
    for (qsizetype i = old.size() - 1; i >= 0; --i)
    {
        toolbar->removeAction(old[i]);
        old[i]->deleteLater();
    }
    // The groups are children of the bar, not of the buttons, so removing the actions would leave
    // one behind at each grouped refill.
    for (QActionGroup* group : toolbar->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly))
    {
        // Detached at once, so that another fill before the deferred deletion does not find the
        // group again.
        group->setParent(nullptr);
        group->deleteLater();
    }
    // A value other than 0 or 2 gives pictures with captions.
    switch (appearance)
    {
    case PresenceButtonsImages: toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly); break;
    case PresenceButtonsCaptions: toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly); break;
    default: toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
    }
    // Must be set before the loop, because the default drawing reads it for each button. Captions
    // only (2) turns pictures off even when withImages is true.
    toolbar->setProperty("PresenceImages", withImages && appearance != PresenceButtonsCaptions);
    QActionGroup* group = nullptr;
    if (grouped)
    {
        group = new QActionGroup(toolbar);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    for (int presence = 0; presence <= 10; ++presence)
    {
        if ((shown & (1u << presence)) == 0)
            continue;
        const QString caption = ClientPresenceToStr(static_cast<Client_Presence>(presence));
        auto* button = new QAction(caption, toolbar);
        button->setProperty("Tag", presence);
        button->setProperty("ImageIndex", presence);
        button->setToolTip(caption);
        button->setCheckable(true);
        button->setChecked((down & (1u << presence)) != 0);
        if (group != nullptr)
            group->addAction(button);
        // The handler takes precedence over the action; with neither, a click only toggles the
        // button.
        if (onClick)
            QObject::connect(button, &QAction::triggered, toolbar, [onClick, button] { onClick(button); });
        else if (action != nullptr)
        {
            // The button starts with the action's enabled state and follows its later changes.
            button->setEnabled(action->isEnabled());
            QObject::connect(action, &QAction::changed, button,
                             [button, action] { button->setEnabled(action->isEnabled()); });
            QObject::connect(button, &QAction::triggered, action,
                             [button, action]
                             {
                                 // Set before the trigger so that the action's handlers can ask
                                 // for the button while they run, and cleared afterwards so that a
                                 // later trigger from elsewhere does not report this button.
                                 action->setProperty("ActionComponent", QVariant::fromValue<QObject*>(button));
                                 action->trigger();
                                 action->setProperty("ActionComponent", QVariant());
                             });
        }
        toolbar->addAction(button);
        // Drawing comes last, when the tag is set and the button is already on the bar.
        if (customDraw)
            customDraw(toolbar, button);
        else
            DefaultPresenceBarCustomDrawButton(toolbar, button);
    }
}

void BuildPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down, int appearance,
                          bool withImages, const TPresenceButtonClick& onClick)
{
    FillPresenceToolbar(toolbar, shown, down, appearance, withImages, false, nullptr, onClick);
}

void BuildActionPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down,
                                bool withImages, QAction* action, int appearance)
{
    FillPresenceToolbar(toolbar, shown, down, appearance, withImages, true, action, nullptr);
}

QObject* TakeActionComponent(QAction* action)
{
    // An empty property converts to a null pointer, so a second call in the same handler gives
    // null.
    QObject* component = action->property("ActionComponent").value<QObject*>();
    action->setProperty("ActionComponent", QVariant());
    return component;
}

void TDefPresenceBarCustomDrawBtnHolder::DefaultPresenceBarCustomDrawButton(QToolBar* toolbar,
                                                                             QAction* button) const
{
    int tag = 0;
    // The icon is cleared rather than left, so a button drawn again without pictures loses its old
    // one.
    if (!toolbar->property("PresenceImages").toBool() || !PresenceTag(button, tag))
    {
        button->setIcon(QIcon());
        return;
    }
    QIcon icon;
    GetPresenceIcon(tag, icon);
    button->setIcon(icon);
}

void SetDefaultPresenceBarCustomDraw(TPresenceBarCustomDraw& handler)
{
    if (!Holder())
        Holder() = std::make_unique<TDefPresenceBarCustomDrawBtnHolder>();
    // The handler keeps a plain pointer to the shared holder and must not be called after
    // FreeDefaultPresenceBarCustomDraw.
    const TDefPresenceBarCustomDrawBtnHolder* holder = Holder().get();
    handler = [holder](QToolBar* toolbar, QAction* button)
    { holder->DefaultPresenceBarCustomDrawButton(toolbar, button); };
}

void DefaultPresenceBarCustomDrawButton(QToolBar* toolbar, QAction* button)
{
    // The drawing has no state, so a temporary object does, whether or not the shared holder
    // exists.
    TDefPresenceBarCustomDrawBtnHolder().DefaultPresenceBarCustomDrawButton(toolbar, button);
}

void FreeDefaultPresenceBarCustomDraw()
{
    Holder().reset();
}
