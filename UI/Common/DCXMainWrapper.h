#pragma once

// The companion application's commands on the main window (TUserMainForm):
// opening the other windows, placing calls and transfers through their
// dialogs, binding, session commands on the selected session, starting the
// program again, switching the active role and exiting; and its queries of
// the buddies and the bound device. User-interface thread only.

#include "DCXGenericWrapper.h"

#include <QStringList>

class TUserMainForm;

class TDCXMainWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXMainWrapper(QWidget* form) : TDCXFormWrapper(form) {}

    int32_t ExecuteCommand() override;
    QString QueryCommand() override;

private:
    TUserMainForm* MainForm() const;
    // The action of the main window; null when there is none.
    QAction* MainAction(const char* name) const;
    bool RunMainAction(const char* name) const;
    int32_t SessionCommand(const QString& name) const;
    int32_t SwitchToRole(const QString& groupIdText) const;
};

// The fifteen session commands' names, in the order of TSessionCmd.
const QStringList& DCXSessionCommandNames();

// Adds the main window's entry to the wrapper registry.
void RegisterDCXMainWrapper();
