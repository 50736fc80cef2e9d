#pragma once

// The voice-file conversions behind WAV_ConvertWav (mu-law to 16-bit PCM)
// and WAV_ConvertWavToMLaw (back), and the size behind WAV_GetPcmSize and
// WAV_GetDurationMs (QVUILibU.h). Both sides are 8000 Hz mono; nothing is
// resampled or mixed, any other format is refused (Wav_Reader's texts).
//
// A destination that is the source itself (same name, or the same file by
// device and inode) is refused with "can not convert file %s onto itself"
// before anything is opened for writing. A source shorter than its data
// chunk converts every sample it holds, then fails as a short read.
//
// Conversion streams 1024 input bytes at a time through one stack buffer.
// The destination is created before the source's header is checked (it
// stays empty when that fails); once its writer exists the destination is
// a valid WAVE file of what was converted, also after a cancel or an
// error. Progress as for the transfers (FileManager.h): a false answer at
// stage 0 or 1 stops either conversion, stage 2 gets the last answer, and
// no stage 2 follows an error. Errors are ESL_Exceptions.
//
// Threads: the caller's; nothing shared.

#include "ESL_Config.h"
#include "ESL_Debug_Group.h"
#include "QVUILibU.h"

// from_code, to_code: WAV_CODE_MULAW / WAV_CODE_PCM (Wav_Format.h).
void Wav_Convert(const char* source, const char* destination, int from_code, int to_code,
                 Transfer_Progress callback, void* context);

// The data size of a mu-law WAVE file.
ESL_UINT32 Wav_Mulaw_Data_Size(const char* file);

// The "wav_converter" debug group.
const ESL_Debug_Group& Wav_Converter_Debug();
