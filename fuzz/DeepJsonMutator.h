// A structure-aware mutation for the JSON targets: mostly libFuzzer's own byte mutations, and
// now and then a run of nesting inserted in one step (openers at a random point, their closers
// right after), either near the readers' nesting limit or far past it. Byte-level mutation
// alone grows an input one bracket at a time and, in a CI run of a minute, never gets deep.
// Included by exactly one source file of each fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 6 != 0) return LLVMFuzzerMutate(data, size, maxSize);
  // An array, an object member, a scene object with children.
  static const char* const kOpen[] = {"[", "{\"k\":", "{\"name\":\"n\",\"children\":["};
  static const char* const kClose[] = {"]", "}", "]}"};
  const size_t kind = rng() % 3;
  const std::string open = kOpen[kind], close = kClose[kind];
  const size_t unit = open.size() + close.size();
  if (maxSize <= size + unit) return LLVMFuzzerMutate(data, size, maxSize);
  // Half the time around the limit of 64 levels, otherwise up to the room the length allows.
  size_t levels = rng() % 2 ? 56 + rng() % 16 : 1 + rng() % 200000;
  levels = std::min(levels, (maxSize - size) / unit);
  const size_t at = size ? rng() % (size + 1) : 0;
  std::string out(reinterpret_cast<const char*>(data), at);
  out.reserve(size + levels * unit);
  for (size_t i = 0; i < levels; ++i) out += open;
  for (size_t i = 0; i < levels; ++i) out += close;
  out.append(reinterpret_cast<const char*>(data) + at, size - at);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
