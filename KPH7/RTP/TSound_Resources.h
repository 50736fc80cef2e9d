#pragma once

// The engine's built-in sounds (BLEEP, CHIME1 ... US_DIGITAL_RING_NO_SILENCE):
// WAVE images of mu-law at 8000 Hz, mono, made at build time by
// Tools/Make_Sounds.cpp and compiled into the engine.

#include "ESL_Config.h"

struct TSoundResource
{
    const char* name;
    const unsigned char* data;
    ESL_INT32 size;
};

// The sound of that name, matched without regard to case; null when none.
const TSoundResource* FindSoundResource(const char* name);
