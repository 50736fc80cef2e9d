#include "ConnectionPrompts.h"

#include <QApplication>
#include <QMessageBox>

namespace ConnectionPrompt
{
namespace
{
// Stands in until the program's message dialog takes these over: a plain
// modal box with the same kinds, buttons and results.
int DefaultDialog(const QString& text, int kind, int buttons)
{
    QMessageBox box;
    box.setText(text);
    switch (kind)
    {
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Error: box.setIcon(QMessageBox::Critical); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons standard;
    if (buttons & Yes)
        standard |= QMessageBox::Yes;
    if (buttons & No)
        standard |= QMessageBox::No;
    if (buttons & OK)
        standard |= QMessageBox::Ok;
    if (buttons & Cancel)
        standard |= QMessageBox::Cancel;
    box.setStandardButtons(standard);
    switch (box.exec())
    {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrCancel;
    }
}

TMessageDialog Installed = nullptr;
} // namespace

TMessageDialog SetMessageDialog(TMessageDialog dialog)
{
    TMessageDialog previous = Installed;
    Installed = dialog;
    return previous;
}

int Show(const QString& text, int kind, int buttons)
{
    return (Installed ? Installed : DefaultDialog)(text, kind, buttons);
}
} // namespace ConnectionPrompt
