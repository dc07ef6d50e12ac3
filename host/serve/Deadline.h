// A deadline as poll() takes it: the milliseconds left, rounded up so a wait
// never wakes just before the deadline, and 0 once it has passed.
#pragma once

#include <algorithm>
#include <chrono>

inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count() + 1));
}
