#include "Ksp_object.h"

#include "ESL_Singleton.h"
#include "KP_Debug_Groups.h"

Ksp_object::Ksp_object() : KLog(KP::GetDebugGroup(KP::DG_Ksp))
{
}

Ksp_object& Ksp_object::Instance()
{
    return *ESL_Singleton<Ksp_object>::instance();
}

int Ksp_object::GetState()
{
    Guard guard(*this);
    return state_;
}

void Ksp_object::SetState(int state)
{
    Guard guard(*this);
    state_ = state;
}

Ksp_Ty_InitResult Ksp_object::GetInitResult()
{
    Guard guard(*this);
    return init_result_;
}

void Ksp_object::SetInitResult(Ksp_Ty_InitResult result)
{
    Guard guard(*this);
    init_result_ = result;
    guard.notifyAll();
}

int Ksp_object::GetLineFlag(int line)
{
    if (line < 1 || line > 4)
        return 0;
    Guard guard(*this);
    return line_flags_[line - 1];
}

void Ksp_object::SetLineFlag(int line, int value)
{
    if (line < 1 || line > 4)
        return;
    Guard guard(*this);
    line_flags_[line - 1] = value;
    if (value == 1)
    {
        ++activations_;
        last_activated_line_ = line;
        guard.notifyAll();
    }
}

ESL_UINT32 Ksp_object::GetActivationCount()
{
    Guard guard(*this);
    return activations_;
}

int Ksp_object::GetLastActivatedLine()
{
    Guard guard(*this);
    return last_activated_line_;
}

void Ksp_object::SetVerdictFromBackup(bool backup)
{
    Guard guard(*this);
    verdict_from_backup_ = backup;
}

bool Ksp_object::IsVerdictFromBackup()
{
    Guard guard(*this);
    return verdict_from_backup_;
}

ESL_String Ksp_object::GetContactStr()
{
    Guard guard(*this);
    return ESL_String(contact_.c_str());
}

void Ksp_object::SetContactStr(const char* text)
{
    Guard guard(*this);
    contact_ = text ? text : "";
}

ESL_String Ksp_object::GetUserAgentStr()
{
    Guard guard(*this);
    return ESL_String(user_agent_.c_str());
}

void Ksp_object::SetUserAgentStr(const char* text)
{
    Guard guard(*this);
    user_agent_ = text ? text : "";
}
