// SPDX-License-Identifier: MIT
// Prometheus text rendering of the service's figures.
#include "server/metrics.h"

#include <fmt/format.h>

namespace kelvora::server {

// Collects request, sign-in and connection figures and writes them out as Prometheus text.
// CountRequest feeds the maps under the mutex, while gauges and histogram cells are atomics that
// other threads change without it. Render and Snapshot both read the same maps under that lock,
// one for a scrape and one for plain totals. RequestOperation supplies names from a small fixed
// set for requests without a UDR operation, which keeps the number of map entries down.
void Histogram::Observe(double seconds) {
  std::size_t i = 0;
  while (i < kLatencyBuckets.size() && seconds > kLatencyBuckets[i]) ++i;
  // A bound belongs to its own bucket, as the search moves on only for larger values: 0.003 passes
  // three bounds and lands at index 3 (0.005). Anything above 2.5 falls in the extra last slot.
  ++buckets_[i];
  ++count_;
  // Kept as whole microseconds so that an integer atomic can hold the sum. Negative times count as
  // 0, because converting a negative double to an unsigned type is undefined.
  sumMicros_ += static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e6);
}

void Histogram::Render(std::string& out, std::string_view name, std::string_view labels) const {
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i <= kLatencyBuckets.size(); ++i) {
    // Cells hold separate counts but the format wants running totals: cells 2, 1, 0 are written as
    // 2, 3, 3.
    cumulative += buckets_[i].load();
    const std::string le = i < kLatencyBuckets.size() ? fmt::format("{}", kLatencyBuckets[i]) : "+Inf";
    out += fmt::format("{}_bucket{{{}le=\"{}\"}} {}\n", name, labels, le, cumulative);
  }
  // Drops the trailing comma that the bucket lines need before `le`. Empty labels take the other
  // branch, where size() - 1 would wrap around.
  const std::string braces = labels.empty() ? "" : fmt::format("{{{}}}", labels.substr(0, labels.size() - 1));
  out += fmt::format("{}_sum{} {}\n", name, braces, static_cast<double>(sumMicros_.load()) / 1e6);
  out += fmt::format("{}_count{} {}\n", name, braces, count_.load());
}

void Metrics::CountRequest(std::string_view operation, int status, double seconds) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(operation);
  // Built in place, because the histogram's atomics can be neither copied nor moved. The key
  // string is allocated only for an operation not met before.
  if (it == requests_.end()) it = requests_.try_emplace(std::string(operation)).first;
  ++it->second.byStatus[status];
  it->second.latency.Observe(seconds);
  if (status == 429) ++rateLimited_;
  if (operation == "authenticate" || operation == "register") {
    // The order decides: 429 is tested before the general case below 500. So 401 is "refused", 503
    // is "error", and a status under 500 other than 200 or 429 is also "refused".
    const char* result = status == 200 ? "ok" : status == 429 ? "rate_limited" : status < 500 ? "refused" : "error";
    ++signIns_[{std::string(operation), result}];
  }
}

Metrics::Totals Metrics::Snapshot() const {
  Totals t;
  std::lock_guard lock(mutex_);
  for (const auto& [operation, figures] : requests_) {
    for (const auto& [status, n] : figures.byStatus) {
      t.requests += n;
      if (status >= 500) t.serverErrors += n;
      else if (status >= 400) t.clientErrors += n;
    }
  }
  // The steady clock keeps uptime right when the system time is changed.
  t.uptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  return t;
}

// Moves one job from queued to busy. It needs a JobQueued before it and a JobFinished after it, or
// the gauges drift for good.
void Metrics::JobStarted(double waitedSeconds) {
  --queuedJobs_;
  ++busyConnections_;
  poolWait_.Observe(waitedSeconds);
}

std::string Metrics::Render() const {
  std::string out;
  out += "# HELP kelvora_requests_total Requests answered, by operation and HTTP status.\n"
         "# TYPE kelvora_requests_total counter\n";
  // Held until the text is complete, so CountRequest waits during a scrape; the atomics can still
  // move between lines.
  std::lock_guard lock(mutex_);
  for (const auto& [op, figures] : requests_) {
    for (const auto& [status, n] : figures.byStatus) {
      out += fmt::format("kelvora_requests_total{{operation=\"{}\",status=\"{}\"}} {}\n", op, status, n);
    }
  }
  out += "# HELP kelvora_request_duration_seconds Time from a request's last byte read to its reply written.\n"
         "# TYPE kelvora_request_duration_seconds histogram\n";
  // A second pass over the same map, since the format wants the lines of one metric kept together.
  for (const auto& [op, figures] : requests_) {
    figures.latency.Render(out, "kelvora_request_duration_seconds", fmt::format("operation=\"{}\",", op));
  }
  out += "# HELP kelvora_sign_ins_total Sign-in and registration requests, by result.\n"
         "# TYPE kelvora_sign_ins_total counter\n";
  for (const auto& [key, n] : signIns_) {
    out += fmt::format("kelvora_sign_ins_total{{kind=\"{}\",result=\"{}\"}} {}\n", key.first, key.second, n);
  }
  out += fmt::format(
      "# HELP kelvora_rate_limited_total Requests refused with TOO_MANY_ATTEMPTS.\n"
      "# TYPE kelvora_rate_limited_total counter\n"
      "kelvora_rate_limited_total {}\n"
      "# HELP kelvora_open_connections Client connections open now.\n"
      "# TYPE kelvora_open_connections gauge\n"
      "kelvora_open_connections {}\n"
      "# HELP kelvora_db_pool_connections Database connections of the worker pool.\n"
      "# TYPE kelvora_db_pool_connections gauge\n"
      "kelvora_db_pool_connections {}\n"
      "# HELP kelvora_db_pool_busy Database connections running a request now.\n"
      "# TYPE kelvora_db_pool_busy gauge\n"
      "kelvora_db_pool_busy {}\n"
      "# HELP kelvora_db_pool_queued Requests waiting for a database connection.\n"
      "# TYPE kelvora_db_pool_queued gauge\n"
      "kelvora_db_pool_queued {}\n"
      "# HELP kelvora_db_pool_wait_seconds Time requests waited for a database connection.\n"
      "# TYPE kelvora_db_pool_wait_seconds histogram\n",
      rateLimited_.load(), openConnections_.load(), poolSize_.load(), busyConnections_.load(), queuedJobs_.load());
  // Has to follow directly, as the text above ends with this histogram's HELP and TYPE lines.
  poolWait_.Render(out, "kelvora_db_pool_wait_seconds", "");
  return out;
}

std::string RequestOperation(std::string_view path, std::string_view udrOperation) {
  if (!udrOperation.empty()) return std::string(udrOperation);
  static constexpr std::pair<std::string_view, std::string_view> kRoutes[] = {
      {"/v1/ping", "ping"},
      {"/v1/authenticate", "authenticate"},
      {"/v1/register", "register"},
      {"/v1/event", "event"},
      {"/v1/uploads/url", "upload_url"},
      {"/v1/uploads/status", "upload_status"},
      {"/v1/uploads/file-url", "upload_file_url"},
      {"/healthz", "healthz"},
      {"/readyz", "readyz"},
      {"/metrics", "metrics"},
  };
  // Matches are exact, so `path` must come without its query: "/v1/ping?x=1" would be counted as
  // "other".
  for (const auto& [route, name] : kRoutes) {
    if (path == route) return std::string(name);
  }
  // All files below a prefix share one name, which keeps file ids out of the labels.
  if (path.starts_with("/files/audio/")) return "audio";
  if (path.starts_with("/files/uploads/")) return "upload_file";
  return "other";
}

}  // namespace kelvora::server
