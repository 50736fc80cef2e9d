#pragma once

// What the dial and the transfer dialog share: the address box with the
// dial history, the party behind the typed number identified in the
// system directory (name, presence picture, numbers) 300 ms after the
// first keystroke since the last identification and every 300 ms while
// the user keeps typing, the keypad's keys, the user lookup and the
// placement inside the screen's available area. Owned by the application
// while it runs modally; user-interface thread only.

#include "GenericClientWindowBehaviour.h"
#include "QVEntity.h"

#include "IPC_ClientTypes.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class THyperStaticText;

class TPartyAddressForm : public QDialog
{
    Q_OBJECT

public:
    // caption on the form and on bCall.
    TPartyAddressForm(const QString& caption, const QString& initialAddress, QWidget* owner);
    ~TPartyAddressForm() override;

    // Left and top at the point, moved back inside the available area of
    // the point's screen where the form would reach past its right or
    // bottom edge.
    void PlaceAt(const QPoint& screenPoint);

    QString Address() const;
    bool HasParty() const { return FHasParty; }
    const TQVEntity& Party() const { return FParty; }
    QTimer& UserLookupTimer() { return FUserLookupTimer; }
    // The first activation's proposal, once (also run by showing).
    void FormActivate();
    // The timer's tick: disabled, then the party identified.
    void UserLookupTimerTimer();
    void IdentifyParty();

protected:
    // bCall and what follows it.
    virtual void UpdateControls();
    // The name shown for an identified party.
    virtual QString PartyText(const QString& name) const { return name; }
    // Keypad "/" in the address box: true when it was handled (its
    // character is then swallowed).
    virtual bool KeypadSlash() { return false; }
    // The keypad's decimal key: swallowed, the text left as it is.
    virtual bool OnDecimalKey() { return true; }
    // Without an initial address, the dial dialog proposes the newest
    // history entry.
    virtual bool ProposesNewestEntry() const { return false; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QLabel* PresencePaintBox = nullptr;
    THyperStaticText* LabelUserName = nullptr;
    QMenu* UserContactsPopup = nullptr;
    QPushButton* bContactLookup = nullptr;
    QComboBox* cbAddress = nullptr;
    QPushButton* bCall = nullptr;
    QWidget* FExtraRow = nullptr; // the transfer dialog's links
    // Installed by the final classes, so the platform window carries their
    // class name.
    TGenericClientWindowBehaviour FBehaviour;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void AddressChanged();
    void EnableLookupTimer();
    void UserLookup();
    void ShowPresence();

    QString FInitialAddress;
    QTimer FUserLookupTimer;
    TQVEntity FParty;
    bool FHasParty = false;
    bool FHasPresence = false;
    bool FPresenceAllowed = false;
    t_client_presence FPresence{};
    bool FActivated = false;
};
