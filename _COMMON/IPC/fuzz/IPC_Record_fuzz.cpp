// libFuzzer target over every record and union a peer can make us decode:
// the first input byte picks the type (from the generated table), the rest
// is its encoding. Run with LeakSanitizer on (the default of
// -fsanitize=fuzzer,address): a free pass that leaves a block behind is a
// finding.

#include <stddef.h>
#include <stdint.h>

#include "ESL_Object_Manager.h"
#include "IPC_Fuzz_Record.h"
#include "qvplatform/win_debug.h"

namespace
{

void quiet(const char*, void*) {}

bool started()
{
    // The XDR errors print a line each; the fuzzer makes millions.
    QvSetDebugOutputSink(&quiet, nullptr, FALSE);
    ESL_Object_Manager::start();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = started();
    (void)ready;
    if (size < 1 || ipc_fuzz_entry_count == 0)
        return 0;
    const IPC_Fuzz_Entry& entry = ipc_fuzz_entries[data[0] % ipc_fuzz_entry_count];
    entry.run(data + 1, size - 1);
    return 0;
}
