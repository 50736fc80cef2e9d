#pragma once

// The list kept beside each description file (<base>.list): how many
// records, unions, enums, interfaces and module definitions the file holds
// and their names, one per line ("record IPC_SC::t_app_reg_list"). The check
// fails when the description and its list part, so a record dropped or
// renamed by an edit does not go unnoticed.
//
//   records 2
//   enums 1
//   record TID
//   record QVUID
//   enum t_app_type

#include "Idl_Model.h"

#include <string>
#include <vector>

namespace qvidl
{

// Each problem as one "file:line: error: ..." text; empty when they agree.
std::vector<std::string> check_manifest(const Idl_File& file, const std::string& list_path,
                                        const std::string& list_text);

// The list that describes `file` as it is (to start a new list from).
std::string write_manifest(const Idl_File& file);

} // namespace qvidl
