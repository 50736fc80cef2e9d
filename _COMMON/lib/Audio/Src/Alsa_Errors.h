#pragma once

// ALSA's own error lines go to the debugger output instead of standard
// error; every entry into ALSA of this layer calls it first (once is done).
void route_alsa_errors();
