/*
 * Turns a type_info name into readable text, giving the mangled text back unchanged when
 * demangling fails.
 */
#include "KP_Object.h"

#include <cxxabi.h>
#include <stdlib.h>

#include <typeinfo>

namespace KP
{

ESL_String DemangledTypeName(const char* mangled)
{
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !name)
        return ESL_String(mangled);
    ESL_String result(name);
    // The demangler allocated this buffer with malloc.
    free(name);
    return result;
}

ESL_String Object::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

} // namespace KP
