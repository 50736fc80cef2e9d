#pragma once

// Reads one description file into an Idl_File. Names are not resolved here
// (Idl_Loader does that once every import is read); the parser checks only
// what one file shows by itself: syntax, duplicate fields, items and arms.
//
// The notation, one table row per line:
//
//   import "IPC_SystemTypes.idl"
//   namespace IPC_SC {
//   enum t_color { RED = 0, GREEN = 1 }
//   record t_point local noprint {        # local: free functions not exported
//       x        i32
//       name     fixstr[48]
//       password str<64> secret           # printers mask it
//       ids      DB_ID<100>
//   }
//   union t_ip_address {                  # plain: no constructor, arms start as zeros
//       version  i32 discriminant
//       case 4: ip4 u32
//       case 0: no arm
//   }
//   union t_choice setter {               # constructor: stores discriminant 0;
//       kind     t_kind discriminant      # setter: set_kind() constructs the arm that
//       case 1 (K_ID): id DB_ID           # holds ids, through checked_id(); implies
//   }                                     # constructor
//   interface SC_Interface module 0x00 interface 3 hash 0x39CFF7C7 {
//       4 get_app_reg_list() -> t_app_reg_list
//       2 unregister(t_app_type) oneway
//       5 get_name(t_app_type) -> str<>   # a string result: a char* of the XRPC heap
//   }
//   module SC_Module 0x00 { 3 SC_Interface }
//
//   # One interface under two numbers of its module: one member list, one
//   # hash, one servant; the proxy's constructor takes the number it calls.
//   interface Transfer module 0x03 interface 4 also 1 hash 0xBD5BFDC8 { ... }
//   module Transfer_Module 0x03 { 1 Transfer; 4 Transfer }
//   }

#include "Idl_Model.h"

#include <memory>
#include <string>

namespace qvidl
{

// Throws Idl_Error naming the file and line of the first fault.
std::unique_ptr<Idl_File> parse_idl(const std::string& path, const std::string& text);

} // namespace qvidl
