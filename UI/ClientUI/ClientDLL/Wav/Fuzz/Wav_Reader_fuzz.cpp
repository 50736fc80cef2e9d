// Hostile bytes as a WAVE file: the reader for both formats, its data size
// (what the size and duration exports answer), then reading the data chunk
// to its end. Errors are expected; crashes, leaks, undefined behaviour and
// a size beyond the bytes given are not.

#include <stddef.h>
#include <stdint.h>

#include "ESL_Exception.h"
#include "ESL_Object_Manager.h"
#include "Wav_Format.h"
#include "Wav_Memory_Stream.h"
#include "Wav_Reader.h"

namespace
{
bool started = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started)
    {
        ESL_Object_Manager::start(); // kept for the whole run
        started = true;
    }
    for (int code : {WAV_CODE_MULAW, WAV_CODE_PCM})
    {
        Wav_Memory_Stream stream(std::vector<unsigned char>(data, data + size));
        try
        {
            Wav_Reader reader(stream, code);
            if (reader.data_size() > size)
                __builtin_trap();
            unsigned char block[1024];
            size_t got = 0;
            while (reader.left() > 0)
                got += reader.read(block, sizeof block);
            if (got > size)
                __builtin_trap();
        }
        catch (const ESL_Exception&)
        {
        }
    }
    return 0;
}
