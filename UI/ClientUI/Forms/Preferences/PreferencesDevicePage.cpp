/*
 * Shows three device settings kept with the server preferences as groups of radio buttons, one of
 * them hidden. Each button's id is the enumeration value it stands for, so Fill, IsModified and
 * Write can pass values straight between State.ServerPrefs and the groups through the shared
 * helper templates. While the server preferences are not loaded, the groups are disabled,
 * IsModified reports no change and Write does nothing.
 */
#include "PreferencesDevicePage.h"

#include "PreferencesButtonGroup.h"
#include "PreferencesServerNote.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
struct TPreferencesDevicePageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

// One radio button of a group: its object name, its untranslated caption and the value it selects.
struct TDeviceChoice
{
    const char* Name;
    const char* Caption;
    // Becomes the button's id. It must differ within a group and must not be -1, which
    // QButtonGroup uses for "no button checked".
    int Value;
};
} // namespace

TPreferencesDevicePage::TPreferencesDevicePage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewServerPrefsNote(page, State.ServerPrefsLoaded));
    // Fills a box with one button per choice, adds it to the page and returns the group for the
    // member that Fill and Write use. The box owns the group and the buttons.
    const auto group = [&](QGroupBox* box, std::initializer_list<TDeviceChoice> choices) {
        auto* buttons = new QButtonGroup(box);
        auto* inner = new QVBoxLayout(box);
        for (const TDeviceChoice& choice : choices)
        {
            // The caption arrives as a variable, so the translation tools cannot find it here. The
            // QT_TRANSLATE_NOOP marks in the lists below supply it, and their context has to match
            // the one declared above.
            auto* radio = new QRadioButton(TPreferencesDevicePageTexts::tr(choice.Caption), box);
            radio->setObjectName(QLatin1String(choice.Name));
            buttons->addButton(radio, choice.Value);
            inner->addWidget(radio);
        }
        box->setEnabled(State.ServerPrefsLoaded);
        layout->addWidget(box);
        // Switching buttons emits this signal twice, for the one going off and the one coming on.
        // Counting only the second gives one Changed per switch, and none when SetCheckedId merely
        // clears the group.
        QObject::connect(buttons, &QButtonGroup::idToggled, page, [this](int, bool on) {
            if (on)
                Changed();
        });
        return buttons;
    };
    auto* binding = new QGroupBox(TPreferencesDevicePageTexts::tr("Binding to my devices"), page);
    binding->setObjectName(QStringLiteral("gbBindingPolicy"));
    FBinding = group(binding,
                     {{"rbBindAll", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Allow all users to bind to my devices"),
                       bp_All},
                      {"rbBindProfile",
                       QT_TRANSLATE_NOOP("TUserPreferencesViewForm",
                                         "Allow only users matching my profile to bind to my devices"),
                       bp_Profile},
                      {"rbBindNobody",
                       QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Do not allow any users to bind to my devices"),
                       bp_Nobody}});
    // The section is hidden: its value goes back to the PBX as it came.
    gbDeviceLogin = new QGroupBox(TPreferencesDevicePageTexts::tr("Logging into my devices"), page);
    gbDeviceLogin->setObjectName(QStringLiteral("gbDeviceLogin"));
    FDeviceLogin = group(gbDeviceLogin,
                         {{"rbLoginAll",
                           QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Allow all users to log into my devices"),
                           dlp_All},
                          {"rbLoginProfile",
                           QT_TRANSLATE_NOOP("TUserPreferencesViewForm",
                                             "Allow only users matching my profile to log into my devices"),
                           dlp_Profile},
                          {"rbLoginNobody",
                           QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Do not allow any users to log into my devices"),
                           dlp_Nobody}});
    // A hidden box takes no room in the layout, but its group still works, so Fill, IsModified and
    // Write treat it like the other two.
    gbDeviceLogin->hide();
    auto* control = new QGroupBox(TPreferencesDevicePageTexts::tr("Calls of my bound device"), page);
    control->setObjectName(QStringLiteral("gbSessionControl"));
    FSessionControl = group(
        control, {{"rbManageByQVOR", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Manage using QVOR for my bound device"),
                   sct_ByQVOR},
                  {"rbManageByPhone", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Manage using the phone"),
                   sct_ByDevice}});
    layout->addStretch(1);
}

// Runs whether or not the server preferences are loaded; if they are not, the buttons show
// whatever the structure holds and cannot be clicked.
void TPreferencesDevicePage::Fill()
{
    const UserPreferences& server = State.ServerPrefs;
    SetCheckedId(*FBinding, server.DevicesPolicy_.BindingPolicy_);
    SetCheckedId(*FDeviceLogin, server.DevicesPolicy_.DeviceLoginPolicy_);
    SetCheckedId(*FSessionControl, server.SessionControlType_);
}

bool TPreferencesDevicePage::IsModified() const
{
    // Without loaded preferences there is nothing valid to compare with, so a difference would
    // mean nothing.
    if (!State.ServerPrefsLoaded)
        return false;
    const UserPreferences& server = State.ServerPrefs;
    return DiffersFrom(*FBinding, server.DevicesPolicy_.BindingPolicy_) ||
           DiffersFrom(*FDeviceLogin, server.DevicesPolicy_.DeviceLoginPolicy_) ||
           DiffersFrom(*FSessionControl, server.SessionControlType_);
}

void TPreferencesDevicePage::Write()
{
    // Keeps the button states from being put into a structure that was not filled by the server.
    if (!State.ServerPrefsLoaded)
        return;
    UserPreferences& server = State.ServerPrefs;
    // A group with no checked button leaves its field alone, so a value this page has no button
    // for survives the write.
    WriteCheckedId(*FBinding, server.DevicesPolicy_.BindingPolicy_);
    WriteCheckedId(*FDeviceLogin, server.DevicesPolicy_.DeviceLoginPolicy_);
    WriteCheckedId(*FSessionControl, server.SessionControlType_);
}
