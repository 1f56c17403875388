#include "analysis/indicators.h"

#include "exchange/failure.h"

namespace rankfreq::analysis {

struct IndicatorReader::State {
  IndicatorCounts counts;
};

IndicatorReader::IndicatorReader(const IndicatorOptions& options) : state_(std::make_unique<State>()) {
  throw exchange::Failure{options.table, 0, "indicators are not available yet"};
}

IndicatorReader::~IndicatorReader() = default;

const IndicatorCounts& IndicatorReader::counts() const { return state_->counts; }

bool IndicatorReader::next(IndicatorRow&) { return false; }

}  // namespace rankfreq::analysis
