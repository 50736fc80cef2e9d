// Starts the foundation library's managers and the socket library once for
// the whole test program, as the library's start function does.

#include "NetworkTestEnvironment.h"

namespace
{

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

} // namespace
