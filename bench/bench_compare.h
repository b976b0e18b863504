// Shared by the benchmarks: runs every registered benchmark through the usual
// console reporter, remembers each one's time per iteration, and afterwards
// prints how our routine compares with the reference routine it replaces.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TimeRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime() /
                                         benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints "reference time / our time" (above 1: we are faster). CPU time,
  // not wall time: the build machine is shared and wall time is noisy.
  void PrintRatio(const std::string& ours, const std::string& reference) const {
    auto a = seconds_.find(ours), b = seconds_.find(reference);
    if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) return;
    std::printf("%-40s %8.4f s   %-40s %8.4f s   speed ratio %.2fx\n", ours.c_str(), a->second,
                reference.c_str(), b->second, b->second / a->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

// main() for a benchmark program; `pairs` lists (ours, reference) names.
inline int RunWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  std::printf("\n");
  for (const auto& pair : pairs) recorder.PrintRatio(pair.first, pair.second);
  benchmark::Shutdown();
  return 0;
}
