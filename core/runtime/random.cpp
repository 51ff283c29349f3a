// MT19937 after the published reference (Matsumoto and Nishimura); constants are the reference's.
#include "core/runtime/random.h"

#include <algorithm>

namespace QB50 {

namespace {
constexpr int M = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
}  // namespace

MersenneTwister::MersenneTwister() : mt_{}, index_(N + 1) {
  static const uint32_t kBuiltInKey[4] = {0xD4C4CF4Bu, 0x3E2019A7u, 0xE6489797u, 0x5746FCB5u};
  SeedByArray(kBuiltInKey, 4);
}

void MersenneTwister::Seed(uint32_t s) {
  mt_[0] = s;
  for (int i = 1; i < N; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  index_ = N;
}

void MersenneTwister::SeedByArray(const uint32_t* key, int n) {
  // The reference reads key[0] even for an empty key; use a single zero word instead of reading past it.
  static const uint32_t kZero = 0;
  if (!key || n <= 0) {
    key = &kZero;
    n = 1;
  }
  Seed(19650218u);
  int i = 1, j = 0;
  for (int k = std::max(N, n); k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
    ++i;
    ++j;
    if (i >= N) {
      mt_[0] = mt_[N - 1];
      i = 1;
    }
    if (j >= n) j = 0;
  }
  for (int k = N - 1; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
    ++i;
    if (i >= N) {
      mt_[0] = mt_[N - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000u;  // guarantees a non-zero initial state
}

uint32_t MersenneTwister::Next() {
  if (index_ >= N) {
    for (int k = 0; k < N; ++k) {
      uint32_t y = (mt_[k] & kUpperMask) | (mt_[(k + 1) % N] & kLowerMask);
      mt_[k] = mt_[(k + M) % N] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    index_ = 0;
  }
  uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double MersenneTwister::NextReal53() {
  // Two separate statements: the order of the draws is part of the sequence.
  uint32_t a = Next() >> 5;
  uint32_t b = Next() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

int MersenneTwister::NextInRange(int lo, int hi) {
  // The span is computed wide so that ranges as large as the whole int range neither overflow nor leave [lo, hi].
  double span = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
  return static_cast<int>(static_cast<long long>(lo) + static_cast<long long>(NextReal53() * span));
}

}  // namespace QB50
