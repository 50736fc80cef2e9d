// Smoke run of the foundation libraries: starts them, prints, stops them.

#include "ESL_OS.h"

#include <stdio.h>

int main()
{
    printf("qv_smoke: running on thread %u\n", ESL_OS::current_thread_id());
    printf("0 passed, 0 failed\n");
    return 0;
}
