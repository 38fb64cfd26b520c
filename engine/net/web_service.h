// SPDX-License-Identifier: MIT
// The runtime's network service: one worker thread running every transfer on a libcurl multi
// handle, delivering results through the main-thread queue. Made on first use per runtime.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/runtime.h"

namespace engine {

class WebRequest;
namespace detail {
struct Transfer;
struct TransferResult;
}

class WebService final : public RuntimeService {
 public:
  WebService();
  ~WebService() override;
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // The service of the current runtime, added on first use. Hosts may add it at start-up so
  // that it is never added from inside another service's frame hook.
  static WebService& Get();

  // Requests sent and not finished yet.
  int activeCount() const { return static_cast<int>(active_.size()); }

  void OnFrameBegin() override;
  void OnShutdown() override;

 private:
  friend class WebRequest;
  class Worker;
  // Main thread.
  void Start(std::shared_ptr<WebRequest> request, std::shared_ptr<detail::Transfer> transfer);
  void Cancel(const std::shared_ptr<detail::Transfer>& transfer);
  void Forget(const WebRequest* request);
  // Worker thread: ends the in-flight mark, posting the result to its request when given.
  static void Deliver(detail::Transfer& t, std::optional<detail::TransferResult> result);

  std::unique_ptr<Worker> worker_;
  // Keeps fire-and-forget requests alive until they finish.
  std::vector<std::shared_ptr<WebRequest>> active_;
  bool shutDown_ = false;
};

}  // namespace engine
