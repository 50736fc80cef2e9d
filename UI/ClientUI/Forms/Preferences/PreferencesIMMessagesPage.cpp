#include "PreferencesIMMessagesPage.h"

#include "PreferencesButtonGroup.h"
#include "PreferencesServerNote.h"
#include "UserPreferences.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
struct TPreferencesIMMessagesPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

struct TMessagesChoice
{
    const char* Name;
    const char* Caption;
    int Value;
};
} // namespace

TPreferencesIMMessagesPage::TPreferencesIMMessagesPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    const auto group = [&](QGroupBox* box, std::initializer_list<TMessagesChoice> choices) {
        auto* buttons = new QButtonGroup(box);
        auto* inner = new QVBoxLayout(box);
        for (const TMessagesChoice& choice : choices)
        {
            auto* radio = new QRadioButton(TPreferencesIMMessagesPageTexts::tr(choice.Caption), box);
            radio->setObjectName(QLatin1String(choice.Name));
            buttons->addButton(radio, choice.Value);
            inner->addWidget(radio);
        }
        layout->addWidget(box);
        QObject::connect(buttons, &QButtonGroup::idToggled, page, [this](int, bool on) {
            if (on)
                Changed();
        });
        return buttons;
    };
    auto* keys = new QGroupBox(TPreferencesIMMessagesPageTexts::tr("Sending text"), page);
    keys->setObjectName(QStringLiteral("gbSendText"));
    FSendText = group(keys, {{"rbEnterSends",
                              QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Enter sends text, Ctrl-Enter gives new line"),
                              stkEnterSends},
                             {"rbCtrlEnterSends",
                              QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Ctrl-Enter sends text, Enter gives new line"),
                              stkCtrlEnterSends}});
    layout->addWidget(NewServerPrefsNote(page, State.ServerPrefsLoaded));
    auto* phone = new QGroupBox(TPreferencesIMMessagesPageTexts::tr("Pass instant messages to my phone"), page);
    phone->setObjectName(QStringLiteral("gbIMToPhone"));
    FIMToPhone = group(phone, {{"rbIMToPhoneNever", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Never"), im2pNever},
                               {"rbIMToPhoneAlways", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Always"), im2pAlways},
                               {"rbIMToPhoneNoQVOR",
                                QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Only when &QVOR is not running"),
                                im2pWhenNoQVOR}});
    phone->setEnabled(State.ServerPrefsLoaded);
    layout->addStretch(1);
}

void TPreferencesIMMessagesPage::Fill()
{
    SetCheckedId(*FSendText, State.Preferences.IMChat().HowToSendText);
    SetCheckedId(*FIMToPhone, State.ServerPrefs.IMtoPhone_);
}

bool TPreferencesIMMessagesPage::IsModified() const
{
    return DiffersFrom(*FSendText, State.Preferences.IMChat().HowToSendText) ||
           (State.ServerPrefsLoaded && DiffersFrom(*FIMToPhone, State.ServerPrefs.IMtoPhone_));
}

void TPreferencesIMMessagesPage::Write()
{
    WriteCheckedId(*FSendText, State.Preferences.IMChat().HowToSendText);
    if (State.ServerPrefsLoaded)
        WriteCheckedId(*FIMToPhone, State.ServerPrefs.IMtoPhone_);
}
