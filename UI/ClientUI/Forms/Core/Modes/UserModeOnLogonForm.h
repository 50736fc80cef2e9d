#pragma once

// TUserModeOnLogonForm: the modal dialog in which the user picks the roles
// to work in (user, operator or agent, administrator) and the location, at
// log-on and when the role or location is chosen again. The three entry
// points give back the choice in the user mode and a location id as a step
// result: 0 OK (the choice is stored), 1 cancelled, 2 ended because the
// connection was lost (nothing is changed).
//
// User-interface thread only.

#include "QVTypes.h"
#include "QVUserGlobals.h"
#include "UserLocation.h"

#include <QDialog>
#include <QVector>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class TQtWindowHost;
class TUserMode;

class TUserModeOnLogonForm final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 6009;
    // The modal result of the lost connection (VCL's mrAbort).
    static constexpr int mrAbort = 3;

    struct TLocations
    {
        QVector<ClientCore::TLocation> List;
        // Selected when the given id names none of the list.
        TLocationId Default;
    };

    // Roles are asked when mode is given, the location when locations are.
    TUserModeOnLogonForm(TUserMode* mode, const TLocations* locations, const TLocationId& location,
                         QWidget* parent = nullptr);
    ~TUserModeOnLogonForm() override;

    // Shows the dialog modally; on OK stores the roles in the mode and the
    // selected location (the null id when none) in location.
    TStepResult Execute(TLocationId& location);

    // The user's locations of the client state.
    static TLocations UserLocations();
    static TStepResult ShowRoleDialog(TUserMode& mode);
    static TStepResult ShowLocationDialog(TLocationId& location);
    static TStepResult ShowRoleAndLocationDialog(TUserMode& mode, TLocationId& location);

    // The check box of a role (tag role + 1), null when it is not offered.
    QCheckBox* RoleCheckBox(int role) const;

    QWidget* ClientPanel = nullptr;
    QLabel* Image = nullptr;
    QWidget* LocationPanel = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbLocation = nullptr;
    QLabel* LocationsNotAvailableLabel = nullptr;
    QFrame* Bevel1 = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

public slots:
    void UpdateOKButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildRoles();
    void BuildLocation(const TLocations& locations, const TLocationId& location);
    void PlaceRoleBoxes();

    TUserMode* FMode = nullptr;
    bool FAskRoles = false;
    bool FAskLocation = false;
    // The ids of cbLocation's items in list order (each item's data is its
    // index here).
    QVector<TLocationId> FLocationIds;
    QVector<QCheckBox*> FRoleBoxes;
    // Reached by the broadcast of KM_CONNECTION_LOST.
    std::unique_ptr<TQtWindowHost> FHost;
};
