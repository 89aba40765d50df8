// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace host {

// A pseudo-random generator, uniform in [0, 1), that is re-seeded from a clock reading.
// Re-seeding mixes the reading into the current state rather than replacing it: a clock that
// has not moved since the last re-seed still moves the sequence on, so calls that each re-seed
// never repeat one another's numbers.
class RandomGenerator {
 public:
  void reseed(std::uint64_t clockReading) { state_ = mix(state_ ^ mix(clockReading)); }

  // 24 random bits, as a single-precision generator gives them; exact in a double.
  double next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return double(mix(state_) >> 40) / double(1ull << 24);
  }

 private:
  // The finaliser of splitmix64: every input bit reaches every output bit.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::uint64_t state_ = 0;
};

}  // namespace host
