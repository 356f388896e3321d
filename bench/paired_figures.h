#pragma once
// Figures a benchmark measures in pairs, one pass of the subject beside one
// of its reference in the same iteration: each is reported as min / median /
// max, and so is the ratio of every pair.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::bench {

class PairedFigures {
 public:
  explicit PairedFigures(std::size_t passes) {
    subject_.reserve(passes);
    reference_.reserve(passes);
    ratio_.reserve(passes);
  }
  void Add(double subject, double reference) {
    subject_.push_back(subject);
    reference_.push_back(reference);
    ratio_.push_back(subject / reference);
  }
  // `subject`_min .. `reference`_max and ratio_min .. ratio_max.
  void Report(benchmark::State& state, const std::string& subject, const std::string& reference,
              const std::string& ratio = "ratio") {
    Put(state, subject, subject_);
    Put(state, reference, reference_);
    Put(state, ratio, ratio_);
  }

 private:
  static void Put(benchmark::State& state, const std::string& name, std::vector<double>& values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = values[values.size() / 2];
    state.counters[name + "_max"] = values.back();
  }
  std::vector<double> subject_;
  std::vector<double> reference_;
  std::vector<double> ratio_;
};

// One measurement of the subject and one of its reference, the one that goes
// first taking turns from call to call (`subjectFirst` flips), so neither
// always runs on a cache the other warmed or cooled.
template <typename Subject, typename Reference>
std::pair<double, double> InTurn(bool& subjectFirst, Subject subject, Reference reference) {
  double subjectFigure = subjectFirst ? subject() : 0;
  const double referenceFigure = reference();
  if (!subjectFirst) subjectFigure = subject();
  subjectFirst = !subjectFirst;
  return {subjectFigure, referenceFigure};
}

}  // namespace quorvane::bench
