#pragma once

// What the programs of the stand-ins (peers/pbx, peers/provider,
// peers/companion) share around their own work: the start and end of the
// object manager and the socket layer, the control channel on standard
// input and output, and the numbers of their command lines.

#include <functional>
#include <string>

// Runs serve between the start of the object manager and the socket layer
// and their end: serve's result, or 3 when the sockets do not start.
int Stand_In_Run(const std::function<int()>& serve);

// Answers one control line; sets quit to end the channel after the reply.
using Stand_In_Handler = std::function<std::string(const std::string& line, bool* quit)>;

// Answers the control lines of standard input until it ends or handle sets
// quit: one reply line each, flushed at once so that the test reads it;
// empty lines get none.
void Stand_In_Serve_Lines(const Stand_In_Handler& handle);

// Takes one option of a command line; false when it does not know the name
// or the value is no good.
using Stand_In_Option = std::function<bool(const std::string& name, const std::string& value)>;

// Reads a command line of "--name value" pairs through option: false at the
// first pair it refuses or at a name without a value.
bool Stand_In_Parse_Options(int argc, char** argv, const Stand_In_Option& option);

// A decimal number from low to high, the whole text; out is left alone when
// it is not one.
bool Stand_In_Parse_Number(const std::string& text, long low, long high, long* out);
