#pragma once

// Private: folders of this user's own that other users must not reach.

#include <string>

namespace qvkernel
{

// True when folder is a folder of this user, not a link to one; one that
// other users may enter is closed to them first (mode 0700).
bool claim_private_folder(const std::string& folder);

} // namespace qvkernel
