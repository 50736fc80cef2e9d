#include "PreferencesServerNote.h"

#include <QCoreApplication>
#include <QLabel>

namespace
{
struct TPreferencesServerNoteTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};
} // namespace

QLabel* NewServerPrefsNote(QWidget* page, bool serverPrefsLoaded)
{
    auto* note = new QLabel(
        TPreferencesServerNoteTexts::tr("Your preferences could not be read from the server, so these settings cannot be changed now."),
        page);
    note->setObjectName(QStringLiteral("lbServerPrefsNote"));
    note->setWordWrap(true);
    note->setVisible(!serverPrefsLoaded);
    return note;
}
