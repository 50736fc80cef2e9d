/*
 * Opens the library by name at run time and fills one table of function pointers, which callers
 * receive as a whole or not at all. The first call does the loading, and its result, null
 * included, is kept for the life of the process.
 */
#include "GsfLibrary.h"

#include <dlfcn.h>

namespace
{
template <class Function>
bool ResolveGsf(void* handle, const char* name, Function& function)
{
    // Nothing checks the signature: the type of the table's field has to match the library's
    // function exactly, or the call through it is undefined.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

const TGsfLibrary* LoadGsfLibrary()
{
    // QV_GSF_LIBRARY: the library's file name with its ABI version
    // (libgsf-1.so.114), from the build.
    void* handle = dlopen(QV_GSF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static TGsfLibrary library{};
    TGsfLibrary& l = library;
    // The chain stops at the first name not found, leaving the later fields null; the table is
    // then withheld, so callers need to test only the table pointer.
    const bool resolved = ResolveGsf(handle, "gsf_infile_num_children", l.InfileNumChildren) &&
                          ResolveGsf(handle, "gsf_infile_child_by_index", l.InfileChildByIndex) &&
                          ResolveGsf(handle, "gsf_infile_name_by_index", l.InfileNameByIndex) &&
                          ResolveGsf(handle, "gsf_infile_get_type", l.InfileGetType) &&
                          ResolveGsf(handle, "gsf_input_size", l.InputSize) &&
                          ResolveGsf(handle, "gsf_input_read", l.InputRead) &&
                          ResolveGsf(handle, "gsf_input_stdio_new", l.InputStdioNew) &&
                          ResolveGsf(handle, "gsf_infile_msole_new", l.InfileMsoleNew) &&
                          ResolveGsf(handle, "gsf_outfile_new_child", l.OutfileNewChild) &&
                          ResolveGsf(handle, "gsf_output_write", l.OutputWrite) &&
                          ResolveGsf(handle, "gsf_output_close", l.OutputClose) &&
                          ResolveGsf(handle, "gsf_output_stdio_new", l.OutputStdioNew) &&
                          ResolveGsf(handle, "gsf_outfile_msole_new", l.OutfileMsoleNew);
    // Kept loaded even when incomplete: another user may hold it already.
    return resolved ? &library : nullptr;
}
} // namespace

const TGsfLibrary* GsfLibrary()
{
    // Initialised once even when threads call together. A failed load is not tried again.
    static const TGsfLibrary* const library = LoadGsfLibrary();
    return library;
}
