#pragma once

// What the call-rule units need of the program around them: its message
// dialogs, the item dialogs and the PBX group's systems. The program may
// install its own; tests install recorders and fakes. With nothing
// installed the messages go to the program's message dialogs
// (MessageDialogs.h), the systems come from the client state and an item
// dialog ends with Cancel. User-interface thread only; nothing installed
// is owned.

#include "CallRuleValues.h"
#include "IPC_ClientTypes.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

class TQVGroups;

class ICallRuleMessages
{
public:
    // Error dialog with OK.
    virtual void ShowError(const QString& text) = 0;
    // Warning question with Yes and No; the modal result (mrYes 6, mrNo 7).
    virtual int AskWarningYesNo(const QString& text) = 0;
    // Warning with OK; the program's warning dialog unless overridden.
    virtual void ShowWarning(const QString& text);

protected:
    ~ICallRuleMessages() = default;
};

// The item dialogs. Each shows its dialog modally over the values it is
// given and returns the modal result (mrOk 1, mrCancel 2); the values are
// changed only when it ends with OK.
class ICallRuleDialogs
{
public:
    // A numeric input box: caption, prompt, range and the text typed.
    virtual int InputNumber(const QString& caption, const QString& prompt, int minimum, int maximum,
                            QString& text) = 0;
    // One of the offered presences; selected is an index into offered, -1
    // for none.
    virtual int SelectPresence(const QVector<Client_Presence>& offered, int& selected) = 0;
    virtual int EditCallFrom(QStringList& entries) = 0;
    virtual int EditDateSpans(TDateSpanList& spans) = 0;
    virtual int EditTimeFrames(TTimeFrameList& frames) = 0;
    virtual int EditWeekDays(TWeekDaysSet& days) = 0;
    // One of the PBX group's systems: its id and name.
    virtual int SelectLocation(int32_t& locationId, QString& locationName) = 0;
    // The action: 1 forward to the destination, 2 voice mail, 3 reject.
    virtual int EditAction(int32_t& actionType, QString& destination) = 0;

protected:
    ~ICallRuleDialogs() = default;
};

// Each returns what was installed before (null: the default).
ICallRuleMessages* SetCallRuleMessages(ICallRuleMessages* messages);
ICallRuleDialogs* SetCallRuleDialogs(ICallRuleDialogs* dialogs);
const TQVGroups* SetCallRuleSystems(const TQVGroups* systems);

ICallRuleMessages& CallRuleMessages();
// Null when no dialogs are installed.
ICallRuleDialogs* CallRuleDialogs();
const TQVGroups& CallRuleSystems();
