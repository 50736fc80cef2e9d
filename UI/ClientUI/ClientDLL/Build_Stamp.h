#pragma once

// The library's build stamp: a 256-byte record in the module's data that a
// tool finds in libQVUILibU.so by its marker, and whose fields the library
// reads back (the version text of the update check, the registry key and
// the shared-object names comes from it). Layout, 8-bit text, zero-padded:
//
//   offset size  content
//        0   36  marker "42953E3E-6FC6-49b5-9964-F6F2B49774D5"
//       36   12  "256   48": record size and header size
//       48   52  module file name
//      100   12  version text
//      112    8  build number
//      120   24  build time "yyyy/mm/dd hh:mm:ss"
//      144   32  name of the build computer
//      176   80  zero
//
// A field that was not filled in begins with "*"; its accessor then gives
// "Unknown". Every text is zero-terminated within its field, so the
// accessors hand out pointers into the record, valid as long as the
// library. Any thread.

namespace Build_Stamp
{
const char* module_name();
const char* version();
const char* build_number();
const char* build_time();
const char* build_computer();
// The raw 256 bytes, for tests.
const char* record();
} // namespace Build_Stamp
