#include "Wav_Converter.h"

#include <sys/stat.h>

#include <cstring>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "ExceptionDll.h"
#include "Mulaw.h"
#include "Wav_File.h"
#include "Wav_Format.h"
#include "Wav_Reader.h"
#include "Wav_Writer.h"

namespace
{

struct Group_wav_converter final
{
    ESL_Debug_Group group{"wav_converter", true, 1, 35};
};

const ESL_UINT32 input_block = 1024;

// One block of input, converted in place of the output buffer; the count
// of output bytes.
ESL_UINT32 convert_block(const unsigned char* in, ESL_UINT32 n, int to_code, unsigned char* out)
{
    if (to_code == WAV_CODE_PCM)
    {
        for (ESL_UINT32 i = 0; i < n; ++i)
        {
            const ESL_UINT16 sample = static_cast<ESL_UINT16>(mulaw_to_linear(in[i]));
            out[2 * i] = static_cast<unsigned char>(sample);
            out[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
        }
        return 2 * n;
    }
    // An odd last byte is half a sample: dropped.
    const ESL_UINT32 samples = n / 2;
    for (ESL_UINT32 i = 0; i < samples; ++i)
        out[i] = linear_to_mulaw(static_cast<ESL_INT16>(in[2 * i] | in[2 * i + 1] << 8));
    return samples;
}

bool same_file(const char* source, const char* destination)
{
    if (destination == nullptr)
        return false;
    if (std::strcmp(source, destination) == 0)
        return true;
    struct stat from, to;
    return stat(source, &from) == 0 && stat(destination, &to) == 0 && from.st_dev == to.st_dev &&
           from.st_ino == to.st_ino;
}

template <class Work> void converter_report_errors(Work work)
{
    try
    {
        work();
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(Wav_Converter_Debug(), 0, "Exception: %s\n", e.what());
        raise_exception_callback(e.what());
    }
    catch (...)
    {
        ESL_Debug_Print(Wav_Converter_Debug(), 0, "Exception: unknown\n");
        raise_exception_callback("unknown error");
    }
}

} // namespace

const ESL_Debug_Group& Wav_Converter_Debug()
{
    return ESL_Singleton<Group_wav_converter>::instance()->group;
}

void Wav_Convert(const char* source, const char* destination, int from_code, int to_code,
                 Transfer_Progress callback, void* context)
{
    // Declared in this order, closed in reverse: writer, destination, source.
    Wav_File in(source, Wav_File::Mode::read);
    // Opening the destination truncates it: onto its own source (by name,
    // a link or a second name of the file) that would be the source gone.
    if (same_file(source, destination))
        throw ESL_Exception("can not convert file %s onto itself", source);
    Wav_File out(destination, Wav_File::Mode::write);
    Wav_Reader reader(in, from_code);
    Wav_Writer writer(out, to_code);

    const ESL_UINT32 total = reader.announced_size();
    bool go_on = callback == nullptr || callback(0, 0, context);
    unsigned char input[input_block];
    unsigned char output[2 * input_block];
    while (reader.left() > 0 && go_on)
    {
        const ESL_UINT32 n = reader.read(input, input_block);
        writer.write(output, convert_block(input, n, to_code, output));
        const ESL_INT32 percent = static_cast<ESL_INT32>((total - reader.left()) * 100.0 / total);
        if (callback != nullptr)
            go_on = callback(1, percent, context);
    }
    if (callback != nullptr)
        callback(2, go_on ? 1 : 0, context);
    writer.finish();
}

ESL_UINT32 Wav_Mulaw_Data_Size(const char* file)
{
    Wav_File in(file, Wav_File::Mode::read);
    return Wav_Reader(in, WAV_CODE_MULAW).data_size();
}

void WAV_ConvertWav(const char* source, const char* destination, Transfer_Progress callback, void* context)
{
    converter_report_errors([&] { Wav_Convert(source, destination, WAV_CODE_MULAW, WAV_CODE_PCM, callback, context); });
}

void WAV_ConvertWavToMLaw(const char* source, const char* destination, Transfer_Progress callback, void* context)
{
    converter_report_errors([&] { Wav_Convert(source, destination, WAV_CODE_PCM, WAV_CODE_MULAW, callback, context); });
}

ESL_UINT32 WAV_GetPcmSize(const char* file)
{
    ESL_UINT32 size = 0;
    converter_report_errors([&] { size = Wav_Mulaw_Data_Size(file); });
    return size;
}

ESL_INT32 WAV_GetDurationMs(const char* file)
{
    ESL_INT32 duration = 0;
    // 8000 one-byte samples a second; unsigned, so a huge size stays positive.
    converter_report_errors([&] { duration = static_cast<ESL_INT32>(Wav_Mulaw_Data_Size(file) / 8); });
    return duration;
}
