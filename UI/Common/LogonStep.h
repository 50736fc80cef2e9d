#pragma once

// The log-on as the program's start-up and shut-down see it: the log-on
// module's share of module initialisation and finalisation, and the log-on
// procedure the main routine runs once. The full procedure (command line,
// hand-over record, log-on dialog, per-login mutex) implements this
// interface; until it is in place the program starts with
// TCancelledLogonStep, whose log-on is always cancelled, so the program
// ends cleanly without a main window. User-interface thread.

class ILogonStep
{
public:
    virtual ~ILogonStep() = default;

    // At the log-on module's place in module initialisation (seeds the
    // random numbers the procedure uses).
    virtual void InitializeModule() {}
    // True when logged on; the main window is created only then.
    virtual bool RunLoginProcedure() = 0;
    // At the log-on module's place in finalisation (closes the per-login
    // mutex when it is still held).
    virtual void FinalizeModule() {}
};

// The stand-in: the user cancelled.
class TCancelledLogonStep final : public ILogonStep
{
public:
    bool RunLoginProcedure() override { return false; }
};
