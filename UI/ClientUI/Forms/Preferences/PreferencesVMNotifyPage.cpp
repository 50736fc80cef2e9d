#include "PreferencesVMNotifyPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cstring>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesVMNotifyPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

template <size_t N>
QString VMNotifyFieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// As UTF-8, cut without splitting a character; the field keeps its
// terminating zero.
template <size_t N>
void VMNotifySetField(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    qsizetype length = std::min<qsizetype>(bytes.size(), static_cast<qsizetype>(N) - 1);
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(length));
}

int VMNotifyMinutes(int stored)
{
    return std::clamp(stored, 0, 255);
}
} // namespace

TPreferencesVMNotifyPage::TPreferencesVMNotifyPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QGridLayout(page);
    cbNotify = new QCheckBox(TPreferencesVMNotifyPageTexts::tr("Enable notification"), page);
    cbNotify->setObjectName(QStringLiteral("cbVMNotify"));
    cbByPhone = new QCheckBox(TPreferencesVMNotifyPageTexts::tr("by voice call to"), page);
    cbByPhone->setObjectName(QStringLiteral("cbVMNotifyByPhone"));
    ePhoneNumber = new QLineEdit(page);
    ePhoneNumber->setObjectName(QStringLiteral("eVMNotifyPhoneNo"));
    ePhoneNumber->setMaxLength(31);
    cbByEMail = new QCheckBox(TPreferencesVMNotifyPageTexts::tr("by email to"), page);
    cbByEMail->setObjectName(QStringLiteral("cbVMNotifyByEMail"));
    eEMailAddress = new QLineEdit(page);
    eEMailAddress->setObjectName(QStringLiteral("eVMNotifyEMailAddr"));
    eEMailAddress->setMaxLength(255);
    cbUrgentOnly =
        new QCheckBox(TPreferencesVMNotifyPageTexts::tr("Send notifications only for voice mails marked urgent"), page);
    cbUrgentOnly->setObjectName(QStringLiteral("cbVMNotifyUrgentOnly"));
    sbFirstTimeout = new QSpinBox(page);
    sbFirstTimeout->setObjectName(QStringLiteral("sbVMNotifyFirstTimeout"));
    sbNextTimeouts = new QSpinBox(page);
    sbNextTimeouts->setObjectName(QStringLiteral("sbVMNotifyNextTimeouts"));
    for (QSpinBox* box : {sbFirstTimeout, sbNextTimeouts})
    {
        box->setRange(0, 255);
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }
    auto* first = new QLabel(TPreferencesVMNotifyPageTexts::tr("First notification after, minutes"), page);
    first->setBuddy(sbFirstTimeout);
    auto* next = new QLabel(TPreferencesVMNotifyPageTexts::tr("Subsequent notifications every, minutes"), page);
    next->setBuddy(sbNextTimeouts);
    layout->addWidget(cbNotify, 0, 0, 1, 2);
    layout->addWidget(cbByPhone, 1, 0);
    layout->addWidget(ePhoneNumber, 1, 1);
    layout->addWidget(cbByEMail, 2, 0);
    layout->addWidget(eEMailAddress, 2, 1);
    layout->addWidget(cbUrgentOnly, 3, 0, 1, 2);
    layout->addWidget(first, 4, 0);
    layout->addWidget(sbFirstTimeout, 4, 1);
    layout->addWidget(next, 5, 0);
    layout->addWidget(sbNextTimeouts, 5, 1);
    layout->setRowStretch(6, 1);
    layout->setColumnStretch(1, 1);

    for (QCheckBox* box : {cbNotify, cbByPhone, cbByEMail, cbUrgentOnly})
        QObject::connect(box, &QCheckBox::toggled, page, [this]() { Changed(); });
    for (QLineEdit* edit : {ePhoneNumber, eEMailAddress})
        QObject::connect(edit, &QLineEdit::textChanged, page, [this]() { Changed(); });
    for (QSpinBox* box : {sbFirstTimeout, sbNextTimeouts})
        QObject::connect(box, &QSpinBox::valueChanged, page, [this]() { Changed(); });
}

void TPreferencesVMNotifyPage::Fill()
{
    const UserVMPreferences& vm = State.ServerPrefs.VMPreferences_;
    cbNotify->setChecked(vm.VMNotify);
    cbByPhone->setChecked(vm.VMNtfByPhone);
    ePhoneNumber->setText(VMNotifyFieldText(vm.VMNtfPhoneNo));
    cbByEMail->setChecked(vm.VMNtfByEMail);
    eEMailAddress->setText(VMNotifyFieldText(vm.VMNtfEMailAddr));
    cbUrgentOnly->setChecked(vm.VMNtfUrgentOnly);
    sbFirstTimeout->setValue(VMNotifyMinutes(vm.VMNtf1stTimeout));
    sbNextTimeouts->setValue(VMNotifyMinutes(vm.VMNtfSubsTimeouts));
}

UserVMPreferences TPreferencesVMNotifyPage::Edited() const
{
    UserVMPreferences vm = State.ServerPrefs.VMPreferences_;
    vm.VMNotify = cbNotify->isChecked();
    vm.VMNtfByPhone = cbByPhone->isChecked();
    VMNotifySetField(vm.VMNtfPhoneNo, ePhoneNumber->text());
    vm.VMNtfByEMail = cbByEMail->isChecked();
    VMNotifySetField(vm.VMNtfEMailAddr, eEMailAddress->text());
    vm.VMNtfUrgentOnly = cbUrgentOnly->isChecked();
    vm.VMNtf1stTimeout = static_cast<decltype(vm.VMNtf1stTimeout)>(sbFirstTimeout->value());
    vm.VMNtfSubsTimeouts = static_cast<decltype(vm.VMNtfSubsTimeouts)>(sbNextTimeouts->value());
    return vm;
}

bool TPreferencesVMNotifyPage::IsModified() const
{
    if (!State.ServerPrefsLoaded)
        return false;
    const UserVMPreferences edited = Edited();
    const UserVMPreferences& stored = State.ServerPrefs.VMPreferences_;
    return edited.VMNotify != stored.VMNotify || edited.VMNtfByPhone != stored.VMNtfByPhone ||
           std::strncmp(edited.VMNtfPhoneNo, stored.VMNtfPhoneNo, sizeof(stored.VMNtfPhoneNo)) != 0 ||
           edited.VMNtfByEMail != stored.VMNtfByEMail ||
           std::strncmp(edited.VMNtfEMailAddr, stored.VMNtfEMailAddr, sizeof(stored.VMNtfEMailAddr)) != 0 ||
           edited.VMNtfUrgentOnly != stored.VMNtfUrgentOnly || edited.VMNtf1stTimeout != stored.VMNtf1stTimeout ||
           edited.VMNtfSubsTimeouts != stored.VMNtfSubsTimeouts;
}

void TPreferencesVMNotifyPage::Write()
{
    if (State.ServerPrefsLoaded)
        State.ServerPrefs.VMPreferences_ = Edited();
}

void TPreferencesVMNotifyPage::UpdateControls()
{
    ePhoneNumber->setEnabled(cbByPhone->isChecked());
    eEMailAddress->setEnabled(cbByEMail->isChecked());
    // Something to send to: an enabled edit with a number or address.
    const bool target = (ePhoneNumber->isEnabledTo(Page) && !ePhoneNumber->text().trimmed().isEmpty()) ||
                        (eEMailAddress->isEnabledTo(Page) && !eEMailAddress->text().trimmed().isEmpty());
    cbUrgentOnly->setEnabled(target);
    sbFirstTimeout->setEnabled(target);
    sbNextTimeouts->setEnabled(target);
}
