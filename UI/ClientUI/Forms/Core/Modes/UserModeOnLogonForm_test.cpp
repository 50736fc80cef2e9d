/*
 * Exercises the log-on dialog that asks for roles and, when a location list is supplied, for a
 * location. The tests give a TUserMode its allowed and fixed roles, or pass no mode at all, then
 * build the form and inspect its widgets directly. Where the result of Execute matters, a callback
 * queued beforehand clicks the widgets from inside the dialog's own event loop, and the test then
 * reads the step result, the mode and the caller's location. The fake client library and the
 * singleton registry are in place before the mode is created.
 */
#include "UserModeOnLogonForm.h"

#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The locations share 1 as the first part of their id, so tests tell them apart by the second
// part, for example 5 for Home and 6 for Office.
ClientCore::TLocation LocationInfo(int id, const char* name, bool isDefault = false)
{
    ClientCore::TLocation location;
    location.Id = TInt64Id{1, id};
    location.Name = QString::fromLatin1(name);
    location.IsDefault = isDefault;
    return location;
}

class TUserModeOnLogonFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FMode = std::make_unique<TUserMode>();
    }
    void TearDown() override
    {
        // The mode goes first, while the registry it was created under still exists; this reverses
        // the order of SetUp.
        FMode.reset();
        SingletonRegistryFinalize();
    }
    // allowed and fixed per role (user, operator/agent, administrator).
    void Roles(std::initializer_list<std::pair<bool, bool>> roles)
    {
        // The position in the list is the role number, so {{true, true}, {true, false}} fixes role
        // 0 and merely allows role 1. Selection is cleared for each listed role, which means a box
        // that shows as checked later got there by being fixed or clicked.
        int role = 0;
        for (const auto& each : roles)
        {
            FMode->SetRoleAllowed(role, each.first);
            FMode->SetRoleFixed(role, each.second);
            FMode->SetRoleSelected(role, false);
            ++role;
        }
    }
    // Runs the dialog; act works on it inside its modal loop.
    TStepResult Run(TUserModeOnLogonForm& form, TLocationId& location, std::function<void()> act)
    {
        // Execute blocks, so the callback has to be queued first: the zero timer fires once the
        // dialog's event loop runs. With the form as context object, the timer is dropped if the
        // form is destroyed. Callbacks may capture the test's locals by reference because Execute
        // returns before those go out of scope.
        QTimer::singleShot(0, &form, [act] { act(); });
        return form.Execute(location);
    }

    // Declared before FScope, which refers to it, and so destroyed after it.
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    std::unique_ptr<TUserMode> FMode;
};
} // namespace

TEST_F(TUserModeOnLogonFormTest, AFixedUserRoleIsCheckedAndDisabledWithOKEnabled)
{
    Roles({{true, true}, {false, false}, {false, false}});
    TUserModeOnLogonForm form(FMode.get(), nullptr, GetNullLocationId());
    EXPECT_EQ(form.objectName(), QStringLiteral("UserModeOnLogonForm"));
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" role")));
    QCheckBox* user = form.RoleCheckBox(urUser);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->property("Tag").toInt(), 1);
    // Roles left the user role unselected; the check mark comes from the role being fixed, and
    // that is enough to enable OK below.
    EXPECT_TRUE(user->isChecked());
    EXPECT_FALSE(user->isEnabled());
    EXPECT_EQ(user->y(), 8);
    // A role that is not allowed gets no check box, so callers must expect a null pointer.
    EXPECT_EQ(form.RoleCheckBox(urOperatorAgent), nullptr);
    EXPECT_TRUE(form.bOK->isEnabled());
    // isVisibleTo gives an answer for a form that has not been shown, where isVisible would be
    // false regardless.
    EXPECT_FALSE(form.LocationPanel->isVisibleTo(&form));
}

TEST_F(TUserModeOnLogonFormTest, TheAdministratorRoleAloneDisablesOK)
{
    Roles({{true, false}, {true, false}, {true, false}});
    TUserModeOnLogonForm form(FMode.get(), nullptr, GetNullLocationId());
    QCheckBox* boxes[] = {form.RoleCheckBox(urUser), form.RoleCheckBox(urOperatorAgent),
                          form.RoleCheckBox(urAdministrator)};
    for (QCheckBox* box : boxes)
        ASSERT_NE(box, nullptr);
    // 6 pixels between the boxes.
    EXPECT_EQ(boxes[1]->y(), boxes[0]->y() + boxes[0]->height() + 6);
    EXPECT_EQ(boxes[2]->property("Tag").toInt(), 3);
    EXPECT_FALSE(form.bOK->isEnabled()); // nothing chosen
    // The administrator box checked alone keeps OK disabled. Adding the operator/agent role
    // enables it, and taking that away disables it again although the administrator box is still
    // checked.
    boxes[2]->click();
    EXPECT_FALSE(form.bOK->isEnabled());
    boxes[1]->click();
    EXPECT_TRUE(form.bOK->isEnabled());
    boxes[1]->click();
    EXPECT_FALSE(form.bOK->isEnabled());
}

TEST_F(TUserModeOnLogonFormTest, OKStoresTheRolesAndTheLocation)
{
    Roles({{true, true}, {true, false}, {true, false}});
    // The second member is the id of the default location, here Office; with a null location
    // passed in, the form starts on it.
    const TUserModeOnLogonForm::TLocations locations{{LocationInfo(5, "Home"), LocationInfo(6, "Office", true)},
                                                     TInt64Id{1, 6}};
    TLocationId location = GetNullLocationId();
    TUserModeOnLogonForm form(FMode.get(), &locations, location);
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" role and location")));
    EXPECT_EQ(form.cbLocation->currentText(), QStringLiteral("Office")); // the default
    EXPECT_TRUE(form.cbLocation->isEnabled());
    const TStepResult result = Run(form, location, [&] {
        form.RoleCheckBox(urOperatorAgent)->click();
        // Index 0 is Home, so OK has to replace the null location with {1, 5}.
        form.cbLocation->setCurrentIndex(0);
        form.bOK->click();
    });
    EXPECT_EQ(result, STEP_DONE);
    EXPECT_TRUE(FMode->IsRoleActive(urOperatorAgent));
    EXPECT_FALSE(FMode->IsRoleActive(urAdministrator));
    EXPECT_TRUE(SameLocationId(location, TInt64Id{1, 5}));
}

TEST_F(TUserModeOnLogonFormTest, LocationListStates)
{
    const struct
    {
        QVector<ClientCore::TLocation> List;
        // Second part of the id passed in as the current location. A 9 matches no entry; with a
        // non-empty list the default, which the loop sets to the first entry, is then preselected.
        int Given;
        bool ListShown, ListEnabled, OK;
        const char* Selected;
    } cases[] = {
        {{LocationInfo(5, "Home")}, 5, true, false, true, "Home"},            // one, already selected
        {{LocationInfo(5, "Home")}, 9, true, true, true, "Home"},             // one, not yet selected
        {{}, 9, false, false, false, ""},                                 // none: "Not available"
        {{LocationInfo(5, "Home"), LocationInfo(6, "Office")}, 6, true, true, true, "Office"},
    };
    for (const auto& each : cases)
    {
        const TUserModeOnLogonForm::TLocations locations{each.List, each.List.isEmpty() ? GetNullLocationId()
                                                                                        : each.List.first().Id};
        // Without a mode there are no roles to show, so ClientPanel must have height 0 and Bevel1
        // must be hidden. In the last case the given 6 wins over the default 5, which is why
        // Office is expected.
        TUserModeOnLogonForm form(nullptr, &locations, TInt64Id{1, each.Given});
        EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" location")));
        EXPECT_EQ(form.cbLocation->isVisibleTo(&form), each.ListShown) << each.Selected;
        EXPECT_EQ(form.LocationsNotAvailableLabel->isVisibleTo(&form), !each.ListShown);
        EXPECT_EQ(form.LocationsNotAvailableLabel->text(), QStringLiteral("Not available"));
        EXPECT_EQ(form.cbLocation->isEnabled(), each.ListEnabled) << each.Selected;
        EXPECT_EQ(form.bOK->isEnabled(), each.OK) << each.Selected;
        EXPECT_EQ(form.cbLocation->currentText(), QString::fromLatin1(each.Selected));
        EXPECT_EQ(form.ClientPanel->height(), 0);
        EXPECT_FALSE(form.Bevel1->isVisibleTo(&form));
    }
}

TEST_F(TUserModeOnLogonFormTest, CancelChangesNothingAndALostConnectionGivesTwo)
{
    Roles({{true, true}, {true, false}, {false, false}});
    const TUserModeOnLogonForm::TLocations locations{{LocationInfo(5, "Home"), LocationInfo(6, "Office")}, TInt64Id{1, 5}};
    // Differs from the default {1, 5}, so a stray write of the default would show up in the
    // comparisons below.
    TLocationId location = TInt64Id{1, 6};
    {
        TUserModeOnLogonForm form(FMode.get(), &locations, location);
        EXPECT_EQ(Run(form, location, [&] {
                      // The click changes a box in the form; the mode must stay as it was, since
                      // the roles are stored on OK.
                      form.RoleCheckBox(urOperatorAgent)->click();
                      form.bCancel->click();
                  }),
                  STEP_CANCELLED);
    }
    EXPECT_FALSE(FMode->IsRoleActive(urOperatorAgent));
    EXPECT_TRUE(SameLocationId(location, TInt64Id{1, 6}));
    {
        // The broadcast of the lost connection reaches the open dialog.
        TUserModeOnLogonForm form(FMode.get(), &locations, location);
        EXPECT_EQ(Run(form, location, [&] {
                      form.RoleCheckBox(urOperatorAgent)->click();
                      UI_Notification(KM_CONNECTION_LOST);
                  }),
                  STEP_FAILED);
    }
    EXPECT_FALSE(FMode->IsRoleActive(urOperatorAgent));
    EXPECT_TRUE(SameLocationId(location, TInt64Id{1, 6}));
}

TEST_F(TUserModeOnLogonFormTest, ALongRoleNameWidensTheDialog)
{
    Roles({{true, true}, {true, false}, {true, false}});
    // The name becomes part of the check box's text, and sixty wide letters force the form to grow
    // with it.
    FMode->SetRoleProfileName(urAdministrator, QString(60, QLatin1Char('W')));
    TUserModeOnLogonForm form(FMode.get(), nullptr, GetNullLocationId());
    // Shown first so that the layout has been applied before widths are measured.
    form.show();
    QCheckBox* admin = form.RoleCheckBox(urAdministrator);
    ASSERT_NE(admin, nullptr);
    EXPECT_GE(admin->width(), admin->fontMetrics().horizontalAdvance(admin->text()));
    EXPECT_GE(form.width(), admin->x() + admin->fontMetrics().horizontalAdvance(admin->text()));
    form.hide();
}
