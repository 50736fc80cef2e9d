#pragma once

// The sound system behind the SND_* exports: ALSA, unless a test installed
// another backend. The capture and playback objects take the backend when
// they are initialised (SND_InitCaptureSound, SND_InitPlaybackSound) and
// keep it until they are finished.

#include <string>

#include "qvplatform/win_sound.h"

class Audio_Backend;
struct Audio_Format;

Audio_Backend& Sound_Backend();
// Tests: the backend of later initialisations, not owned; null: ALSA.
void Sound_Set_Backend(Audio_Backend* backend);

// The result of a backend's negative errno: no device DSERR_NODRIVER, busy
// DSERR_ALLOCATED, refused format DSERR_BADFORMAT, anything else E_FAIL.
HRESULT Sound_Result(int error);

// The device layer's format of a PCM wave format; false for another tag or
// a block alignment that does not match channels and bits.
bool Sound_Format(const WAVEFORMATEX& wave, Audio_Format& format);

// The default device (null) or the capture device whose id is *guid; false
// when no device has that id.
bool Sound_Capture_Device(Audio_Backend& backend, const GUID* guid, std::string& name);
// The id of a device name (Audio_Device_Id.h) as a GUID.
GUID Sound_Device_Guid(const std::string& name);
