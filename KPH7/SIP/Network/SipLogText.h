#pragma once

// The text of a SIP message for the log: credentials never reach a log, so
// the values of Authorization and Proxy-Authorization headers read "***".

#include <stddef.h>

#include <string>

std::string SipLogText(const char* message, size_t length);
