// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace testing_support {

// Heap allocations through operator new in this test program so far.
std::uint64_t allocationCount();

}  // namespace testing_support
