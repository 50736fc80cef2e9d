#include "Sound_Recorder.h"

#include "Audio_Stream.h"
#include "Capture_Lock.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "Wav_File.h"
#include "Wav_Format.h"
#include "Wav_Writer.h"

Sound_Recorder::Sound_Recorder() = default;

Sound_Recorder::~Sound_Recorder()
{
    drop_file();
}

Sound_Recorder& Sound_Recorder::instance()
{
    return *ESL_Singleton<Sound_Recorder>::instance();
}

void Sound_Recorder::drop_file()
{
    writer_.reset();
    file_.reset();
}

HRESULT Sound_Recorder::start_record(const char* file)
{
    const HRESULT started = start();
    if (FAILED(started))
        return started;
    drop_file();
    try
    {
        file_ = std::make_unique<Wav_File>(file, Wav_File::Mode::write);
        writer_ = std::make_unique<Wav_Writer>(*file_, WAV_CODE_PCM);
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Sound_Recorder::start_record: %s\n", e.what());
        drop_file();
        set_recording(false);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT Sound_Recorder::record()
{
    if (!buffer() || !writer_)
        return S_FALSE;
    DWORD bytes = 0;
    const HRESULT known = ready(bytes);
    if (FAILED(known))
        return known;
    if (bytes == 0)
        return S_FALSE;
    const Capture_Lock lock(buffer(), next_offset(), bytes);
    if (FAILED(lock.result()))
        return lock.result();
    try
    {
        writer_->write(lock.part1(), lock.length1());
        advance(lock.length1());
        if (lock.length2() > 0)
        {
            writer_->write(lock.part2(), lock.length2());
            advance(lock.length2());
        }
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Sound_Recorder::record: %s\n", e.what());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT Sound_Recorder::stop()
{
    if (!recording() || !buffer())
        return S_OK;
    buffer()->stop();
    const HRESULT recorded = record();
    if (FAILED(recorded))
        return recorded;
    HRESULT result = S_OK;
    if (writer_)
    {
        try
        {
            writer_->finish();
        }
        catch (const ESL_Exception& e)
        {
            ESL_Debug_Printf("Sound_Recorder::stop: %s\n", e.what());
            result = E_FAIL;
        }
    }
    drop_file();
    set_recording(false);
    return result;
}
