#include "PreferencesIMChatPage.h"

#include "BrowseForFolder.h"
#include "UpDownSpinBox.h"
#include "UserPreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
struct TPreferencesIMChatPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};
} // namespace

void TPreferencesIMChatPage::TKindBoxes::Fill(const TIMChatRecord& record) const
{
    ShowDate->setChecked(record.ShowDate);
    ShowTime->setChecked(record.ShowTime);
    PopupNotify->setChecked(record.PopupNotify);
    BringToFront->setChecked(record.BringToFront);
    SaveSessions->setChecked(record.SaveSessions);
}

bool TPreferencesIMChatPage::TKindBoxes::Differs(const TIMChatRecord& record) const
{
    TIMChatRecord shown;
    Write(shown);
    return !(shown == record);
}

void TPreferencesIMChatPage::TKindBoxes::Write(TIMChatRecord& record) const
{
    record.ShowDate = ShowDate->isChecked();
    record.ShowTime = ShowTime->isChecked();
    record.PopupNotify = PopupNotify->isChecked();
    record.BringToFront = BringToFront->isChecked();
    record.SaveSessions = SaveSessions->isChecked();
}

TPreferencesIMChatPage::TPreferencesIMChatPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    auto* kinds = new QGridLayout;
    kinds->addWidget(new QLabel(TPreferencesIMChatPageTexts::tr("IM"), page), 0, 1, Qt::AlignHCenter);
    kinds->addWidget(new QLabel(TPreferencesIMChatPageTexts::tr("Chat"), page), 0, 2, Qt::AlignHCenter);
    const struct
    {
        const char* Caption;
        const char* Name; // after "cbIM" / "cbChat"
        QCheckBox* TKindBoxes::*Box;
    } rows[] = {
        {QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Show date"), "ShowDate", &TKindBoxes::ShowDate},
        {QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Show time"), "ShowTime", &TKindBoxes::ShowTime},
        {QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Pop up notification"), "PopupNotify", &TKindBoxes::PopupNotify},
        {QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Bring to front"), "BringToFront", &TKindBoxes::BringToFront},
        {QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Save sessions"), "SaveSessions", &TKindBoxes::SaveSessions},
    };
    int row = 1;
    for (const auto& line : rows)
    {
        kinds->addWidget(new QLabel(TPreferencesIMChatPageTexts::tr(line.Caption), page), row, 0);
        for (auto [boxes, prefix, column] : {std::tuple{&FIM, "cbIM", 1}, std::tuple{&FChat, "cbChat", 2}})
        {
            auto* check = new QCheckBox(page);
            check->setObjectName(QLatin1String(prefix) + QLatin1String(line.Name));
            kinds->addWidget(check, row, column, Qt::AlignHCenter);
            boxes->*line.Box = check;
            QObject::connect(check, &QCheckBox::toggled, page, [this]() { Changed(); });
        }
        ++row;
    }
    kinds->setColumnStretch(3, 1);
    layout->addLayout(kinds);

    auto* format = new QGroupBox(TPreferencesIMChatPageTexts::tr("Date format"), page);
    format->setObjectName(QStringLiteral("gbDateFormat"));
    auto* formats = new QHBoxLayout(format);
    rbLongDateFmt = new QRadioButton(TPreferencesIMChatPageTexts::tr("Long format"), format);
    rbLongDateFmt->setObjectName(QStringLiteral("rbLongDateFmt"));
    rbShortDateFmt = new QRadioButton(TPreferencesIMChatPageTexts::tr("Short format"), format);
    rbShortDateFmt->setObjectName(QStringLiteral("rbShortDateFmt"));
    formats->addWidget(rbLongDateFmt);
    formats->addWidget(rbShortDateFmt);
    formats->addStretch(1);
    layout->addWidget(format);
    QObject::connect(rbLongDateFmt, &QRadioButton::toggled, page, [this]() { Changed(); });

    auto* folderLabel = new QLabel(TPreferencesIMChatPageTexts::tr("Save sessions in this folder:"), page);
    folderLabel->setObjectName(QStringLiteral("lbSaveSessionsTo"));
    layout->addWidget(folderLabel);
    auto* folder = new QHBoxLayout;
    edSaveSessionsTo = new QLineEdit(page);
    edSaveSessionsTo->setObjectName(QStringLiteral("edSaveSessionsTo"));
    folderLabel->setBuddy(edSaveSessionsTo);
    bBrowseHistoryFolder = new QPushButton(TPreferencesIMChatPageTexts::tr("Browse..."), page);
    bBrowseHistoryFolder->setObjectName(QStringLiteral("bBrowseHistoryFolder"));
    bBrowseHistoryFolder->setAutoDefault(false);
    folder->addWidget(edSaveSessionsTo, 1);
    folder->addWidget(bBrowseHistoryFolder);
    layout->addLayout(folder);
    QObject::connect(edSaveSessionsTo, &QLineEdit::textChanged, page, [this]() { Changed(); });
    QObject::connect(bBrowseHistoryFolder, &QPushButton::clicked, page, [this]() { BrowseHistoryFolder(); });

    auto* keep = new QHBoxLayout;
    auto* keepLabel = new QLabel(TPreferencesIMChatPageTexts::tr("Delete after, days"), page);
    sbDeleteSessionsAfter = new TUpDownSpinBox(page, 1, 365);
    sbDeleteSessionsAfter->setObjectName(QStringLiteral("sbDeleteSessionsAfter"));
    keepLabel->setBuddy(sbDeleteSessionsAfter);
    keep->addWidget(keepLabel);
    keep->addWidget(sbDeleteSessionsAfter);
    keep->addStretch(1);
    layout->addLayout(keep);
    QObject::connect(sbDeleteSessionsAfter, &QSpinBox::valueChanged, page, [this]() { Changed(); });

    cbAlwaysDockIMs = new QCheckBox(TPreferencesIMChatPageTexts::tr("&Always dock instant message windows"), page);
    cbAlwaysDockIMs->setObjectName(QStringLiteral("cbAlwaysDockIMs"));
    layout->addWidget(cbAlwaysDockIMs);
    QObject::connect(cbAlwaysDockIMs, &QCheckBox::toggled, page, [this]() { Changed(); });
    layout->addStretch(1);
}

void TPreferencesIMChatPage::Fill()
{
    const TIMChatPreferences& chat = State.Preferences.IMChat();
    FIM.Fill(chat.IM);
    FChat.Fill(chat.Chat);
    rbLongDateFmt->setChecked(chat.LongDateFmt);
    rbShortDateFmt->setChecked(!chat.LongDateFmt);
    edSaveSessionsTo->setText(chat.SaveSessionsTo);
    sbDeleteSessionsAfter->setValue(chat.DeleteSessionsAfterNDays);
    cbAlwaysDockIMs->setChecked(chat.HowToDockIMs == dimAlways);
}

bool TPreferencesIMChatPage::IsModified() const
{
    const TIMChatPreferences& chat = State.Preferences.IMChat();
    return FIM.Differs(chat.IM) || FChat.Differs(chat.Chat) || chat.LongDateFmt != rbLongDateFmt->isChecked() ||
           chat.SaveSessionsTo != edSaveSessionsTo->text() ||
           chat.DeleteSessionsAfterNDays != sbDeleteSessionsAfter->value() ||
           (chat.HowToDockIMs == dimAlways) != cbAlwaysDockIMs->isChecked();
}

void TPreferencesIMChatPage::Write()
{
    TIMChatPreferences& chat = State.Preferences.IMChat();
    FIM.Write(chat.IM);
    FChat.Write(chat.Chat);
    chat.LongDateFmt = rbLongDateFmt->isChecked();
    chat.SaveSessionsTo = edSaveSessionsTo->text();
    chat.DeleteSessionsAfterNDays = sbDeleteSessionsAfter->value();
    chat.HowToDockIMs = cbAlwaysDockIMs->isChecked() ? dimAlways : dimNotAlways;
}

void TPreferencesIMChatPage::UpdateControls()
{
    const bool date = FIM.ShowDate->isChecked() || FChat.ShowDate->isChecked();
    rbLongDateFmt->setEnabled(date);
    rbShortDateFmt->setEnabled(date);
    const bool save = FIM.SaveSessions->isChecked() || FChat.SaveSessions->isChecked();
    edSaveSessionsTo->setEnabled(save);
    bBrowseHistoryFolder->setEnabled(save);
}

void TPreferencesIMChatPage::BrowseHistoryFolder()
{
    QString folder;
    if (BrowseForFolder(Page->window(), TPreferencesIMChatPageTexts::tr("Chat Session History Folder"),
                        edSaveSessionsTo->text(), folder))
        edSaveSessionsTo->setText(folder);
}
