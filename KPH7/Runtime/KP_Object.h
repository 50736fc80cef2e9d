#pragma once

// KP::Object: root of the engine's events and timer events.

#include "ESL_String.h"

namespace KP
{

class Object
{
public:
    // The run-time class name as the Parts of the engine write it
    // ("KP::Timer", "HookEvent"): the compiler's type name, demangled.
    virtual ESL_String ClassName() const;
    virtual ~Object() = default;
};

// The demangled name of a type_info's type.
ESL_String DemangledTypeName(const char* mangled);

} // namespace KP
