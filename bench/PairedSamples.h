#pragma once
// A figure and its limit timed in alternating samples within one run, so that both see the same
// load. A sample runs a batch of operations and yields the time of one; each benchmark iteration
// takes one sample of each side, the side that goes first alternating. The counters give each
// side's min and median over the samples, in seconds per operation, and the ratio of the medians
// (ours / limit); bench/summary.py reads them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

class PairedSamples {
 public:
  // batch() performs some operations and returns how many; the time of one.
  template <class Batch>
  static double timePerOperation(Batch& batch) {
    auto start = std::chrono::steady_clock::now();
    double operations = static_cast<double>(batch());
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / operations;
  }

  // One uncounted sample of each side first, then one pair per benchmark iteration.
  template <class Ours, class Limit>
  static void run(benchmark::State& state, Ours ours, Limit limit) {
    ours();
    limit();
    PairedSamples samples;
    bool oursFirst = true;
    for (auto _ : state) {
      double o = 0, l = 0;
      if (oursFirst) {
        o = timePerOperation(ours);
        l = timePerOperation(limit);
      } else {
        l = timePerOperation(limit);
        o = timePerOperation(ours);
      }
      samples.ours_.push_back(o);
      samples.limit_.push_back(l);
      oursFirst = !oursFirst;
    }
    samples.report(state);
  }

 private:
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  void report(benchmark::State& state) const {
    if (ours_.empty()) return;
    double oursMedian = median(ours_), limitMedian = median(limit_);
    state.counters["ours_min"] = *std::min_element(ours_.begin(), ours_.end());
    state.counters["ours_median"] = oursMedian;
    state.counters["limit_min"] = *std::min_element(limit_.begin(), limit_.end());
    state.counters["limit_median"] = limitMedian;
    state.counters["ratio"] = oursMedian / limitMedian;
  }

  std::vector<double> ours_, limit_;
};
