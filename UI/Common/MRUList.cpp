#include "MRUList.h"

#include "AssertionFailed.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

TMRUList::TMRUList(int maximumCount) : FMaximumCount(maximumCount) {}

QString TMRUList::First() const
{
    QV_ASSERT(!FStrings.isEmpty(), "MRUList");
    return FStrings.first();
}

int TMRUList::Compare(const QString& a, const QString& b) const
{
    return QString::localeAwareCompare(a, b);
}

int TMRUList::IndexOf(const QString& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (Compare(FStrings[i], text) == 0)
            return i;
    return -1;
}

void TMRUList::Add(const QString& text)
{
    const int i = IndexOf(text);
    if (i == 0)
        return;
    if (i > 0)
        FStrings.removeAt(i);
    FStrings.insert(0, text);
    if (FMaximumCount != -1 && Count() > FMaximumCount)
        FStrings.removeLast();
}

void LoadMRUList(TMRUList& mru, QSettings& ini, const QString& section, const QString& prefix)
{
    mru.Clear();
    ini.beginGroup(section);
    const int count = ini.value(prefix + QStringLiteral("Count"), 0).toInt();
    for (int i = count - 1; i >= 0; --i)
    {
        const QString text = ini.value(prefix + QString::number(i), QString()).toString();
        if (!text.isEmpty())
            mru.Add(text);
    }
    ini.endGroup();
}

void SaveMRUList(const TMRUList& mru, QSettings& ini, const QString& section, const QString& prefix)
{
    ini.beginGroup(section);
    ini.setValue(prefix + QStringLiteral("Count"), mru.Count());
    for (int i = 0; i < mru.Count(); ++i)
        ini.setValue(prefix + QString::number(i), mru.Get(i));
    ini.endGroup();
}

namespace
{
void FillMenu(const QStringList& strings, QMenu* parent, bool numbered, QAction* anchor,
              const std::function<void(QAction* item, int index)>& bind)
{
    if (anchor != nullptr)
        anchor->setVisible(!strings.isEmpty());
    else
        parent->menuAction()->setVisible(!strings.isEmpty());
    QAction* after = anchor;
    for (int i = 0; i < strings.size(); ++i)
    {
        const QString caption =
            numbered ? QStringLiteral("&%1 %2").arg(QString::number(i + 1, 16), strings[i]) : strings[i];
        auto* item = new QAction(caption, parent);
        item->setData(i);
        bind(item, i);
        const QList<QAction*> actions = parent->actions();
        const qsizetype at = after != nullptr ? actions.indexOf(after) : -1;
        if (at < 0 || at + 1 >= actions.size())
            parent->addAction(item);
        else
            parent->insertAction(actions[at + 1], item);
        if (anchor != nullptr)
            after = item;
    }
}
} // namespace

void FillMRUMenu(const QStringList& strings, QMenu* parent, bool numbered, QAction* anchor,
                 const std::function<void(int index)>& onClick)
{
    FillMenu(strings, parent, numbered, anchor, [parent, onClick](QAction* item, int index) {
        if (onClick)
            QObject::connect(item, &QAction::triggered, parent, [onClick, index]() { onClick(index); });
    });
}

void FillMRUMenuWithAction(const QStringList& strings, QMenu* parent, QAction* action, QAction* anchor,
                           bool numbered)
{
    FillMenu(strings, parent, numbered, anchor, [action](QAction* item, int) {
        if (action != nullptr)
            QObject::connect(item, &QAction::triggered, action, [action, item]() {
                action->setData(item->data());
                action->trigger();
            });
    });
}
