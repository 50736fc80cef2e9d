#pragma once

// A stable 16-byte id for a device name, in the form of a GUID (RFC 9562
// version 8, hash-based): the same name always gives the same id, so an id
// that a user's settings keep finds its device again.

#include <string>

void Audio_Device_Id(const std::string& name, unsigned char id[16]);
