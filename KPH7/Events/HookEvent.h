#pragma once

// HookEvent: a hook or line key with an optional number (dial, answer,
// hang up, pick a line), for the session manager. The event keeps its own
// copy of the number, so the caller may free its text at once.
//
//   new HookEvent(BN_SEND, "201", -1);                          // argument
//   new HookEvent(BN_CALL2, nullptr, HookEvent::AssocLine{1});  // associated line
//   new HookEvent(BN_SEND, "201", HookEvent::CallKind{3});      // kind of call

#include "KPEvent.h"
#include "KP_Event_Names.h"

class HookEvent final : public KPEvent
{
public:
    struct AssocLine
    {
        int line;
    };
    struct CallKind
    {
        int kind;
    };

    // Kind 2, no associated line.
    HookEvent(int button, const char* number, int argument);
    // Kind 2, no argument.
    HookEvent(int button, const char* number, AssocLine line);
    // No argument, no associated line.
    HookEvent(int button, const char* number, CallKind kind);
    ~HookEvent() override;

    // "KP_Hook_Event(<button> <number or NULL>, <argument>, Assoc Line=<line>)"
    ESL_String Dump() const override;

    int GetButton() const { return button_; }
    const char* GetNumber() const { return number_; }   // null for none
    // Frees the number: the press dials nothing.
    void DiscardNumber();
    int GetArgument() const { return argument_; }
    int GetKind() const { return kind_; }
    int GetAssociatedLine() const { return assoc_line_; }

private:
    HookEvent(int button, const char* number, int argument, int kind, int assoc_line);

    int button_;
    char* number_;   // owned
    int argument_;
    int kind_;
    int assoc_line_;
};
