#pragma once

// The companion application's commands on the program's dialogs and
// windows besides the main window: the dial dialog (TDialDialog), the bind
// wizard (TBindWizardForm), the role and location dialog
// (TUserModeOnLogonForm), the address book (TAddressBookDlg) and the
// voice-mail window (TVM_BoxViewForm). Each finds its form's controls by
// their object names, so it needs nothing of the form's class but its
// name. User-interface thread only.

#include "DCXGenericWrapper.h"

class TDCXDialDlgWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXDialDlgWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    // "Dial": bCall.
    int32_t ExecuteCommand() override;
    // "Address": cbAddress's text.
    bool SetCommand() override;
};

class TDCXBindWizardWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXBindWizardWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    // "BindType" on the page "Selection", "Next".
    int32_t ExecuteCommand() override;
    // "DeviceId" on the page "DeviceID".
    bool SetCommand() override;

private:
    // The object name of Notebook's current page, compared ignoring case.
    bool OnPage(const char* page) const;
};

class TDCXUserRoleWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXUserRoleWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    // "OK", "Select", "Deselect", "Location".
    int32_t ExecuteCommand() override;

private:
    int32_t SetRole(const QString& role, bool checked) const;
    int32_t SelectLocation(const QString& location) const;
};

class TDCXAddressBookWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXAddressBookWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    // "NewEntry", "SelectBook", "SelectEntry", "DeleteSelected",
    // "SelectAll", "Buddies", "NotBuddies".
    int32_t ExecuteCommand() override;

private:
    int32_t SelectEntry(const QString& indexText) const;
    void RunBuddyAction(bool checkedBefore) const;
};

class TDCXVoiceMailWrapper final : public TDCXFormWrapper
{
public:
    explicit TDCXVoiceMailWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    // "SelectBox", "SelectMsg", "DeleteMessages", "SelectAll", "Play".
    int32_t ExecuteCommand() override;
    // "MsgCount".
    QString QueryCommand() override;

private:
    int32_t SelectMessage(const QString& indexText) const;
    // MsgList focused and the action run; -1 without a list to focus.
    int32_t FocusListAndRun(const char* action) const;
};

// Each adds its form's entry to the wrapper registry.
void RegisterDCXAddressBookWrapper();
void RegisterDCXDialDlgWrapper();
void RegisterDCXBindWizardWrapper();
void RegisterDCXVoiceMailWrapper();
void RegisterDCXUserRoleWrapper();
