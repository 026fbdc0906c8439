// Heap allocations of the calling thread, counted and, on request, made to fail. Replaces the
// global operator new of the test program, and counts malloc too where no sanitizer owns it.
#pragma once

namespace dalvex::testing {

// Counts the calling thread's allocations from now on.
void StartCounting();
// Stops counting and answers how many allocations were made since StartCounting.
long StopCounting();
// Leaves out what the calling thread allocates in between, keeping the count so far.
void PauseCounting();
void ResumeCounting();

// Makes the operator new call `n` calls from now on the calling thread fail (0: the next one),
// and only that one; a negative `n` fails none. Answers whether the failure set before fired.
bool FailAllocation(long n);

}  // namespace dalvex::testing
