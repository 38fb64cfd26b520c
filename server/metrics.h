// SPDX-License-Identifier: MIT
// The service's own figures for a Prometheus scrape: requests by operation and status with
// latency histograms, the database pool (busy connections, queued work, time waited for a
// connection), open connections, sign-ins and rate-limit refusals. Updated from every thread;
// rendered in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kelvora::server {

// Upper bounds, in seconds, of the latency and wait histograms' buckets (plus +Inf).
inline constexpr std::array<double, 12> kLatencyBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                           0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

class Histogram {
 public:
  void Observe(double seconds);
  // "<name>_bucket{<labels>le=…} …", "_sum", "_count"; `labels` is empty or ends with a comma.
  void Render(std::string& out, std::string_view name, std::string_view labels) const;

 private:
  std::array<std::atomic<std::uint64_t>, kLatencyBuckets.size() + 1> buckets_{};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> sumMicros_{0};
};

class Metrics {
 public:
  // `operation` is a name of a bounded set (route or UDR operation), never a raw path.
  void CountRequest(std::string_view operation, int status, double seconds);
  void ConnectionOpened() { ++openConnections_; }
  void ConnectionClosed() { --openConnections_; }
  void JobQueued() { ++queuedJobs_; }
  void JobStarted(double waitedSeconds);
  void JobFinished() { --busyConnections_; }
  void SetPoolSize(int connections) { poolSize_ = connections; }

  std::string Render() const;

  struct Totals {
    std::uint64_t requests = 0;
    std::uint64_t clientErrors = 0;  // 4xx
    std::uint64_t serverErrors = 0;  // 5xx
    std::int64_t uptimeSeconds = 0;
  };
  Totals Snapshot() const;

 private:
  struct RequestFigures {
    std::map<int, std::uint64_t> byStatus;
    Histogram latency;
  };
  mutable std::mutex mutex_;
  std::map<std::string, RequestFigures, std::less<>> requests_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> signIns_;  // (kind, result)
  std::atomic<std::uint64_t> rateLimited_{0};
  std::atomic<std::int64_t> openConnections_{0};
  std::atomic<std::int64_t> queuedJobs_{0};
  std::atomic<std::int64_t> busyConnections_{0};
  std::atomic<int> poolSize_{0};
  Histogram poolWait_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The metrics name of a request: the UDR operation when known, else its route ("authenticate",
// "audio", …), "other" for a path the service does not serve.
std::string RequestOperation(std::string_view path, std::string_view udrOperation);

}  // namespace kelvora::server
