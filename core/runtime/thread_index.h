// Small per-thread numbers that let the string and the mutex tell threads apart cheaply:
// the main thread takes 0, each engine thread takes the next number when it begins to run.
#pragma once

namespace QB50 {

// The calling thread's index; 0 for a thread that never took one.
int GetThreadIndex();

// Takes the next process-wide number (0, 1, 2 ... in call order) as the calling thread's index
// and returns it. The main thread calls it first at start-up; every engine thread at its entry.
int AssignThreadIndex();

}  // namespace QB50
