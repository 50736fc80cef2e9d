#include "TSP_Provider_Thread.h"

TSP_Provider_Thread::TSP_Provider_Thread() : ESL_Thread("TSP_Provider_Thread") {}

TSP_Provider_Thread::~TSP_Provider_Thread() = default;

void TSP_Provider_Thread::execute()
{
    stop_event().wait();
}
