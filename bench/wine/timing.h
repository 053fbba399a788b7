// The clock and the summaries the Wine benchmarks share: each measures
// rounds of calls and reports the median round, so a burst of other work on
// the machine moves one round, not the result.
#ifndef TRAMOLE_BENCH_WINE_TIMING_H
#define TRAMOLE_BENCH_WINE_TIMING_H

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

// Seconds on the performance counter.
inline double Now() {
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / (double)values.size();
}

// The seconds per call of each side, round by round, and their ratios.
struct Rounds {
  std::vector<double> ours, theirs, ratios;
};

// Runs `rounds` rounds of both sides, each timed by its function (seconds
// per call, negative on a failure). The order swaps every round, so that
// neither side always meets the other's leftovers in the caches. False
// when a side failed.
template <typename Ours, typename Theirs>
bool AlternateRounds(int rounds, Ours ours, Theirs theirs, Rounds* out) {
  for (int round = 0; round < rounds; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    if (a < 0 || b < 0) return false;
    out->ours.push_back(a);
    out->theirs.push_back(b);
    out->ratios.push_back(a / b);
  }
  return true;
}

}  // namespace bench

#endif
