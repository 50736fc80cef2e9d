#pragma once

// Helpers of the voicemail boxes shared by both storages.

#include <QString>

// The body file extension of a message kind: ".wav" (0 and 2), ".tiff" (1).
QString KindExtension(int kind);
