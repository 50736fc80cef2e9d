#pragma once

// The CPU time of each thread of this process, read from the kernel's
// task table (/proc/self/task), for the breakdown of where a call's time
// goes. Run time comes in nanoseconds from each task's schedstat, or in
// clock ticks from its stat where the kernel keeps no schedstat; its
// context switches (each a sleep and a wake-up, or a preemption) from its
// status.

#include <map>
#include <string>
#include <vector>

class Thread_Times
{
public:
    struct Thread
    {
        std::string name;
        double seconds = 0;
        long long switches = 0;
    };

    // The threads alive now but the calling one, by thread id.
    static Thread_Times Now();

    struct Share
    {
        std::string name; // the thread's name
        int threads = 0;  // how many threads of that name
        double seconds = 0;
        long long switches = 0;
    };
    // What each thread name used from earlier to this one, the largest
    // first; a thread that started in between counts whole, one that
    // ended in between is missing (the process total still holds it).
    std::vector<Share> Since(const Thread_Times& earlier) const;

private:
    std::map<int, Thread> threads_;
};

// CPU seconds of the whole process, ended threads included, and of the
// calling thread.
double Process_Cpu_Seconds();
double Thread_Cpu_Seconds();
