// Durations counted in buckets a few per cent wide, so that millions of
// lookups can be timed without keeping every sample; percentiles come out
// with the same few per cent of error.
#pragma once

#include <array>
#include <cstdint>

namespace bench {

class LatencyHistogram {
 public:
  void add(int64_t ns) { ++counts_[bucketOf(ns < 0 ? 0 : static_cast<uint64_t>(ns))]; }

  void merge(const LatencyHistogram& other) {
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  }

  uint64_t count() const {
    uint64_t total = 0;
    for (uint64_t c : counts_) total += c;
    return total;
  }

  // The upper edge of the bucket that holds the `fraction` quantile (0..1),
  // in ns; 0 when empty.
  double quantile(double fraction) const {
    const uint64_t total = count();
    if (total == 0) return 0;
    const double wanted = fraction * static_cast<double>(total);
    uint64_t seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (static_cast<double>(seen) >= wanted) return static_cast<double>(upperEdge(i));
    }
    return static_cast<double>(upperEdge(counts_.size() - 1));
  }

 private:
  // Below 64 ns one bucket per ns; above, 32 buckets per power of two.
  static constexpr unsigned kSub = 32;
  static constexpr unsigned kLinear = 64;
  static constexpr unsigned kPowers = 58;

  static size_t bucketOf(uint64_t ns) {
    if (ns < kLinear) return static_cast<size_t>(ns);
    const unsigned exponent = 63u - static_cast<unsigned>(__builtin_clzll(ns));  // >= 6
    const uint64_t sub = (ns >> (exponent - 5)) & (kSub - 1);
    return kLinear + (exponent - 6) * kSub + static_cast<size_t>(sub);
  }

  static uint64_t upperEdge(size_t bucket) {
    if (bucket < kLinear) return bucket + 1;
    const size_t exponent = (bucket - kLinear) / kSub + 6;
    const uint64_t sub = (bucket - kLinear) % kSub;
    return ((kSub + sub + 1) << (exponent - 5));
  }

  std::array<uint64_t, kLinear + kPowers * kSub> counts_{};
};

}  // namespace bench
