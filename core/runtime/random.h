// The engine's pseudo-random generator: MT19937 with its reference seeding, 32-bit output and 53-bit reals.
// No lock: each generator belongs to one thread.
#pragma once

#include <cstdint>

namespace QB50 {

class MersenneTwister {
 public:
  // Seeded with a fixed built-in key, so an unseeded generator repeats the same sequence in every run.
  MersenneTwister();

  void Seed(uint32_t s);                          // init_genrand
  void SeedByArray(const uint32_t* key, int n);   // init_by_array; an empty key counts as the one word 0
  uint32_t Next();                                // genrand_int32
  double NextReal53();                            // genrand_res53, in [0, 1)
  int NextInRange(int lo, int hi);                // in [lo, hi] for lo <= hi

 private:
  static constexpr int N = 624;
  uint32_t mt_[N];
  int index_;  // N or more: regenerate before the next draw
};

}  // namespace QB50
