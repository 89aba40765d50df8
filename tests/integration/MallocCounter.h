// SPDX-License-Identifier: MIT
// Counts the C library's heap allocations (malloc, calloc, realloc) of the whole program, the
// sound client library's included, by standing in for them in the program that links this.
#pragma once

namespace testing_pulse {

// Allocations so far in the whole process, and on the calling thread.
long processAllocations();
long threadAllocations();

}  // namespace testing_pulse
