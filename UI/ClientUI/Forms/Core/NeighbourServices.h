#pragma once

// The services of the neighbouring subsystems in one include: each
// subsystem installs its implementation behind the interface of its header;
// until then a neutral one answers.

#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "INeighbourKeyboardMonitor.h"
#include "INeighbourPreferences.h"
#include "INeighbourVoicemail.h"
