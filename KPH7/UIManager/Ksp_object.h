#pragma once

// Ksp_object: what the engine's exports share with the user-interface
// manager: the engine state, the start-up verdict, the activation flags of
// lines 1 to 4 and the contact and user-agent texts. One per engine run
// (Instance, made by the object manager; the engine's shut-down destroys
// it, so the next start meets a fresh one). Every field is read and
// written under the object's monitor; any thread. Its log is the exports'
// log (debug group "Ksp").

#include "ESL_Config.h"
#include "ESL_String.h"
#include "IPC_SoftPhone_UI.h"
#include "KP_Log.h"
#include "KP_Monitor.h"

class Ksp_object final : public KP::KLog, public KP::Monitor
{
public:
    // Engine states.
    enum
    {
        Starting = 0,
        Registering = 1,
        Running = 2
    };

    Ksp_object();
    static Ksp_object& Instance();

    int GetState();
    void SetState(int state);
    Ksp_Ty_InitResult GetInitResult();
    // Wakes the threads that wait for the verdict (WaitForInitResult).
    void SetInitResult(Ksp_Ty_InitResult result);

    // 0 for a line outside 1 to 4.
    int GetLineFlag(int line);
    // Ignores a line outside 1 to 4. Turning a flag on counts one more
    // activation and wakes the threads that wait for one.
    void SetLineFlag(int line, int value);
    // How many line activations there were so far; a waiter notes it
    // before it asks for a line and waits until it moves.
    ESL_UINT32 GetActivationCount();
    // The line of the latest activation (0 before the first).
    int GetLastActivatedLine();

    // Which registrar's first result gives the start-up verdict: the
    // primary's, unless only the backup registrar is to be registered.
    void SetVerdictFromBackup(bool backup);
    bool IsVerdictFromBackup();

    ESL_String GetContactStr();
    void SetContactStr(const char* text);
    ESL_String GetUserAgentStr();
    void SetUserAgentStr(const char* text);

private:
    int state_ = Starting;
    Ksp_Ty_InitResult init_result_ = KSP_IR_NONE;
    int line_flags_[4] = {};
    ESL_UINT32 activations_ = 0;
    int last_activated_line_ = 0;
    bool verdict_from_backup_ = false;
    ESL_String contact_;
    ESL_String user_agent_;
};
