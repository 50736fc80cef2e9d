#include "PreferencesVMConfirmationsPage.h"

#include "UserPreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesVMConfirmationsPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

const struct
{
    const char* Name;
    const char* Caption;
} VMConfirmationBoxes[] = {
    {"cbConfirmCopyBox", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Copy box")},
    {"cbConfirmMoveBox", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Move box")},
    {"cbConfirmDeleteBox", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "&Delete box")},
    {"cbConfirmDeleteEmptyBox", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "D&elete empty box")},
    {"cbConfirmCopyMessage", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "C&opy message")},
    {"cbConfirmMoveMessage", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Mo&ve message")},
    {"cbConfirmDeleteMessage", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Dele&te message")},
};
} // namespace

TPreferencesVMConfirmationsPage::TPreferencesVMConfirmationsPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    for (const auto& info : VMConfirmationBoxes)
    {
        auto* box = new QCheckBox(TPreferencesVMConfirmationsPageTexts::tr(info.Caption), page);
        box->setObjectName(QLatin1String(info.Name));
        layout->addWidget(box);
        QObject::connect(box, &QCheckBox::toggled, page, [this]() { Changed(); });
        FBoxes.push_back(box);
    }
    layout->addStretch(1);
}

std::vector<bool*> TPreferencesVMConfirmationsPage::Flags() const
{
    TVMPreferences& vm = State.Preferences.VoiceMail();
    TVMBoxConfirmations& box = vm.BoxConfirmations();
    TVMMsgConfirmations& message = vm.MsgConfirmations();
    return {&box.ConfirmCopy,     &box.ConfirmMove,     &box.ConfirmDelete, &box.ConfirmDeleteEmpty,
            &message.ConfirmCopy, &message.ConfirmMove, &message.ConfirmDelete};
}

void TPreferencesVMConfirmationsPage::Fill()
{
    const std::vector<bool*> flags = Flags();
    for (size_t i = 0; i < FBoxes.size(); ++i)
        FBoxes[i]->setChecked(*flags[i]);
}

bool TPreferencesVMConfirmationsPage::IsModified() const
{
    const std::vector<bool*> flags = Flags();
    for (size_t i = 0; i < FBoxes.size(); ++i)
        if (FBoxes[i]->isChecked() != *flags[i])
            return true;
    return false;
}

void TPreferencesVMConfirmationsPage::Write()
{
    const std::vector<bool*> flags = Flags();
    for (size_t i = 0; i < FBoxes.size(); ++i)
        *flags[i] = FBoxes[i]->isChecked();
}
