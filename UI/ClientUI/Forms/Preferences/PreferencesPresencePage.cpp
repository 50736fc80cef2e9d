#include "PreferencesPresencePage.h"

#include "PreferencesServerNote.h"
#include "UpDownSpinBox.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace
{
struct TPreferencesPresencePageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

// The observer list: a drop target for address-book entries, and the
// Delete key.
class TObserverListWidget final : public QListWidget
{
public:
    TObserverListWidget(QWidget* parent, TPreferencesPresencePage& page) : QListWidget(parent), FPage(page)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { Answer(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Answer(event); }
    void dropEvent(QDropEvent* event) override
    {
        if (!FPage.AcceptsObserverDrop(event->mimeData()))
        {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        FPage.DropObservers(event->mimeData());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
        {
            FPage.DeleteSelectedObserver();
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    void Answer(QDropEvent* event)
    {
        if (FPage.AcceptsObserverDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    TPreferencesPresencePage& FPage;
};

constexpr int ObserverKindRole = Qt::UserRole;
constexpr int ObserverLoRole = Qt::UserRole + 1;
constexpr int ObserverHiRole = Qt::UserRole + 2;
} // namespace

TPreferencesPresencePage::TPreferencesPresencePage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewServerPrefsNote(page, State.ServerPrefsLoaded));

    auto* visibility = new QGroupBox(TPreferencesPresencePageTexts::tr("My presence is visible to"), page);
    visibility->setObjectName(QStringLiteral("gbPresenceVisibility"));
    auto* visible = new QGridLayout(visibility);
    const auto box = [&](const char* name, const QString& caption) {
        auto* check = new QCheckBox(caption, visibility);
        check->setObjectName(QLatin1String(name));
        QObject::connect(check, &QCheckBox::toggled, page, [this]() { Changed(); });
        return check;
    };
    cbVisibleAll = box("cbVisibleAll", TPreferencesPresencePageTexts::tr("All"));
    cbVisibleProfile = box("cbVisibleProfile", TPreferencesPresencePageTexts::tr("Those matching my profile"));
    cbVisibleBuddies = box("cbVisibleBuddies", TPreferencesPresencePageTexts::tr("Buddies"));
    cbVisibleList = box("cbVisibleList", TPreferencesPresencePageTexts::tr("List"));
    lbObservers = new TObserverListWidget(visibility, *this);
    lbObservers->setObjectName(QStringLiteral("lbObservers"));
    visible->addWidget(cbVisibleAll, 0, 0);
    visible->addWidget(cbVisibleProfile, 1, 0);
    visible->addWidget(cbVisibleBuddies, 2, 0);
    visible->addWidget(cbVisibleList, 3, 0);
    visible->addWidget(lbObservers, 0, 1, 5, 1);
    visible->setRowStretch(4, 1);
    visible->setColumnStretch(1, 1);
    layout->addWidget(visibility, 1);

    auto* automatic = new QGroupBox(TPreferencesPresencePageTexts::tr("Automatic presence"), page);
    automatic->setObjectName(QStringLiteral("gbAutomaticPresence"));
    auto* timeouts = new QGridLayout(automatic);
    const auto timeout = [&](int row, const char* boxName, const char* editName, const char* labelName,
                             QCheckBox*& after, QSpinBox*& minutes, QLabel*& label) {
        after = new QCheckBox(TPreferencesPresencePageTexts::tr("After"), automatic);
        after->setObjectName(QLatin1String(boxName));
        minutes = new TUpDownSpinBox(automatic, 1, 999);
        minutes->setObjectName(QLatin1String(editName));
        label = new QLabel(automatic);
        label->setObjectName(QLatin1String(labelName));
        label->setWordWrap(true);
        timeouts->addWidget(after, row, 0);
        timeouts->addWidget(minutes, row, 1);
        timeouts->addWidget(label, row, 2);
        QObject::connect(after, &QCheckBox::toggled, page, [this]() { Changed(); });
        QObject::connect(minutes, &QSpinBox::valueChanged, page, [this]() { Changed(); });
    };
    timeout(0, "cbBeRightBack", "sbBeRightBack", "lbBeRightBack", cbBeRightBack, sbBeRightBack, lbBeRightBack);
    lbBeRightBack->setText(
        TPreferencesPresencePageTexts::tr("minutes of no activity show me as \"Be Right Back\""));
    timeout(1, "cbNotAvailable", "sbNotAvailable", "lbNotAvailable", cbNotAvailable, sbNotAvailable, lbNotAvailable);
    auto* wrapUp = new QLabel(TPreferencesPresencePageTexts::tr("User wrap up time, seconds"), automatic);
    sbUserWrapUpTime = new TUpDownSpinBox(automatic, 0, 255);
    sbUserWrapUpTime->setObjectName(QStringLiteral("sbUserWrapUpTime"));
    wrapUp->setBuddy(sbUserWrapUpTime);
    timeouts->addWidget(wrapUp, 2, 0);
    timeouts->addWidget(sbUserWrapUpTime, 2, 1);
    timeouts->setColumnStretch(2, 1);
    QObject::connect(sbUserWrapUpTime, &QSpinBox::valueChanged, page, [this]() { Changed(); });
    layout->addWidget(automatic);

    // The dialog is being made: its record was read just before.
    FObserversLoaded = ReadObservers(FObserversOriginal);
}

bool TPreferencesPresencePage::ReadObservers(TQVEntityList& observers)
{
    observers.Clear();
    QVector<TClientId> ids;
    if (!State.Environment.GetObserverList(ids))
        return false;
    for (const TClientId& id : ids)
    {
        const TQVEntity entity = ClientIdToEntity(id);
        QString name;
        if (!IsNullEntity(entity) && State.Environment.FindEntryByEntity(entity, name))
        {
            observers.Add(entity);
            FNames[entity] = name;
        }
    }
    return true;
}

QString TPreferencesPresencePage::ObserverName(const TQVEntity& entity)
{
    const auto known = FNames.find(entity);
    if (known != FNames.end())
        return known->second;
    QString name;
    if (!State.Environment.FindEntryByEntity(entity, name) || name.isEmpty())
        name = EntityKindToStr(entity.Kind) + QLatin1Char(' ') + EntityIdToStr(entity);
    FNames[entity] = name;
    return name;
}

void TPreferencesPresencePage::ShowObservers()
{
    lbObservers->clear();
    for (int i = 0; i < FObserversEdited.GetCount(); ++i)
    {
        const TQVEntity entity = FObserversEdited.GetItem(i);
        auto* item = new QListWidgetItem(ObserverName(entity), lbObservers);
        item->setData(ObserverKindRole, static_cast<int>(entity.Kind));
        item->setData(ObserverLoRole, entity.Id.Lo);
        item->setData(ObserverHiRole, entity.Id.Hi);
    }
    lbObservers->sortItems();
}

void TPreferencesPresencePage::Fill()
{
    const UserPresenceAccessPolicy& policy = State.ServerPrefs.PresencePolicy_;
    cbVisibleAll->setChecked(policy.VisibleByAll_);
    cbVisibleProfile->setChecked(policy.VisibleByProfile_);
    cbVisibleBuddies->setChecked(policy.VisibleByBuddies_);
    cbVisibleList->setChecked(policy.VisibleByObservers_);
    FObserversEdited.Assign(FObserversOriginal);
    ShowObservers();
    const TPresenceViewPreferences& presence = State.Preferences.PresenceView();
    cbBeRightBack->setChecked(presence.BeRightBackTimeoutActive);
    sbBeRightBack->setValue(presence.BeRightBackTimeout);
    cbNotAvailable->setChecked(presence.NotAvailableTimeoutActive);
    sbNotAvailable->setValue(presence.NotAvailableTimeout);
    sbUserWrapUpTime->setValue(presence.UserWrapUpTime);
}

bool TPreferencesPresencePage::IsModified() const
{
    const UserPresenceAccessPolicy& policy = State.ServerPrefs.PresencePolicy_;
    const bool visibility = State.ServerPrefsLoaded &&
                            (policy.VisibleByAll_ != cbVisibleAll->isChecked() ||
                             policy.VisibleByProfile_ != cbVisibleProfile->isChecked() ||
                             policy.VisibleByBuddies_ != cbVisibleBuddies->isChecked() ||
                             policy.VisibleByObservers_ != cbVisibleList->isChecked());
    const TPresenceViewPreferences& presence = State.Preferences.PresenceView();
    return visibility || !FObserversEdited.IsSame(FObserversOriginal) ||
           presence.BeRightBackTimeoutActive != cbBeRightBack->isChecked() ||
           presence.BeRightBackTimeout != sbBeRightBack->value() ||
           presence.NotAvailableTimeoutActive != cbNotAvailable->isChecked() ||
           presence.NotAvailableTimeout != sbNotAvailable->value() ||
           presence.UserWrapUpTime != sbUserWrapUpTime->value();
}

void TPreferencesPresencePage::Write()
{
    if (State.ServerPrefsLoaded)
    {
        UserPresenceAccessPolicy& policy = State.ServerPrefs.PresencePolicy_;
        policy.VisibleByAll_ = cbVisibleAll->isChecked();
        policy.VisibleByProfile_ = cbVisibleProfile->isChecked();
        policy.VisibleByBuddies_ = cbVisibleBuddies->isChecked();
        policy.VisibleByObservers_ = cbVisibleList->isChecked();
    }
    TPresenceViewPreferences& presence = State.Preferences.PresenceView();
    presence.BeRightBackTimeoutActive = cbBeRightBack->isChecked();
    presence.BeRightBackTimeout = sbBeRightBack->value();
    presence.NotAvailableTimeoutActive = cbNotAvailable->isChecked();
    presence.NotAvailableTimeout = sbNotAvailable->value();
    presence.UserWrapUpTime = sbUserWrapUpTime->value();
}

void TPreferencesPresencePage::UpdateControls()
{
    const bool loaded = State.ServerPrefsLoaded;
    const bool others = loaded && !cbVisibleAll->isChecked();
    cbVisibleAll->setEnabled(loaded);
    cbVisibleProfile->setEnabled(others);
    cbVisibleBuddies->setEnabled(others);
    cbVisibleList->setEnabled(others);
    lbObservers->setEnabled(FObserversLoaded && cbVisibleList->isEnabled() && cbVisibleList->isChecked());

    const bool beRightBack = cbBeRightBack->isChecked();
    sbBeRightBack->setEnabled(beRightBack);
    lbBeRightBack->setEnabled(beRightBack);
    const bool notAvailable = cbNotAvailable->isChecked();
    sbNotAvailable->setEnabled(notAvailable);
    lbNotAvailable->setEnabled(notAvailable);
    lbNotAvailable->setText(
        beRightBack ? TPreferencesPresencePageTexts::tr(
                          "minutes of no activity show me as \"Not Available\" when my current presence is \"Be Right Back\"")
                    : TPreferencesPresencePageTexts::tr("minutes of no activity show me as \"Not Available\" when my "
                                                        "current presence is \"Available\" or \"Be Right Back\""));
}

bool TPreferencesPresencePage::AcceptsObserverDrop(const QMimeData* data) const
{
    return lbObservers->isEnabled() && State.Environment.AcceptObserverDrop(data);
}

void TPreferencesPresencePage::DropObservers(const QMimeData* data)
{
    if (!AcceptsObserverDrop(data))
        return;
    FObserversEdited.AddArray(State.Environment.DroppedEntities(data));
    ShowObservers();
    Changed();
}

void TPreferencesPresencePage::DeleteSelectedObserver()
{
    const QListWidgetItem* item = lbObservers->currentItem();
    if (item == nullptr || !lbObservers->isEnabled())
        return;
    TQVEntity entity;
    entity.Kind = static_cast<TQVEntityKind>(item->data(ObserverKindRole).toInt());
    entity.Id.Lo = item->data(ObserverLoRole).toUInt();
    entity.Id.Hi = item->data(ObserverHiRole).toInt();
    FObserversEdited.Remove(entity);
    ShowObservers();
    Changed();
}

void TPreferencesPresencePage::Synchronise()
{
    if (!FObserversLoaded || FObserversEdited.IsSame(FObserversOriginal))
        return;
    // Against the PBX's list as it is now, not as it was when the dialog
    // opened: another client may have changed it meanwhile.
    TQVEntityList onPbx;
    if (!ReadObservers(onPbx))
        return;
    FObserversOriginal.Assign(FObserversEdited);
    for (int i = 0; i < onPbx.GetCount(); ++i)
    {
        const TQVEntity entity = onPbx.GetItem(i);
        if (entity.Kind == QVE_CLIENT && !FObserversEdited.Contains(entity))
            State.Environment.DeleteObserver(entity.Id);
    }
    for (int i = 0; i < FObserversEdited.GetCount(); ++i)
    {
        const TQVEntity entity = FObserversEdited.GetItem(i);
        if (entity.Kind == QVE_CLIENT && !onPbx.Contains(entity))
            State.Environment.AddObserver(entity.Id);
    }
}
