#pragma once

// "Presence": who sees the user's presence (four boxes of the user's record
// on the PBX) with the list of observers the user names himself, and when
// the client turns the user's presence by itself (section "UserPresence").
//
// The observers are read from the PBX when the page is made; only those
// the address book or the directory knows are kept and shown. Address-book
// entries dropped on the list add their system entities, the Delete key
// removes the selected one. Applying sends the PBX the difference between
// its current list and the edited one, for users only. When the list could
// not be read it stays disabled and nothing of it is sent: an empty list
// taken for the user's wish would delete every observer.

#include "PreferencesPage.h"

#include "AddressBookItemsList.h"

#include <QString>

#include <unordered_map>

class QCheckBox;
class QLabel;
class QListWidget;
class QMimeData;
class QSpinBox;

class TPreferencesPresencePage final : public TPreferencesPage
{
public:
    TPreferencesPresencePage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;
    void Synchronise() override;

    // The observer list's drop target: whether the data may be dropped,
    // and the drop itself.
    bool AcceptsObserverDrop(const QMimeData* data) const;
    void DropObservers(const QMimeData* data);
    // Removes the selected observer.
    void DeleteSelectedObserver();

private:
    // The PBX's observers that the address book or directory knows, with
    // their names; false when the list could not be read.
    bool ReadObservers(TQVEntityList& observers);
    void ShowObservers();
    QString ObserverName(const TQVEntity& entity);

    TQVEntityList FObserversOriginal;
    TQVEntityList FObserversEdited;
    bool FObserversLoaded = false;
    std::unordered_map<TQVEntity, QString, TQVEntityHash, TQVEntityEqual> FNames;

    QCheckBox* cbVisibleAll = nullptr;
    QCheckBox* cbVisibleProfile = nullptr;
    QCheckBox* cbVisibleBuddies = nullptr;
    QCheckBox* cbVisibleList = nullptr;
    QListWidget* lbObservers = nullptr;
    QCheckBox* cbBeRightBack = nullptr;
    QSpinBox* sbBeRightBack = nullptr;
    QLabel* lbBeRightBack = nullptr;
    QCheckBox* cbNotAvailable = nullptr;
    QSpinBox* sbNotAvailable = nullptr;
    QLabel* lbNotAvailable = nullptr;
    QSpinBox* sbUserWrapUpTime = nullptr;
};
