// SPDX-License-Identifier: MIT
// What the main thread hands the network worker for one request, and what comes back.
// Private to engine/net.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "engine/net/web_request.h"

namespace engine::detail {

struct TransferResult {
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string error;
  bool timedOut = false;
  long responseCode = 0;
  std::string data;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t bytes = 0;
};

struct Transfer {
  // Set on the main thread before the worker sees it; read-only afterwards.
  std::string method;
  ResolvedAddress address;
  std::vector<std::string> headerLines;  // "Name: value"
  bool hasBody = false;
  std::string body;
  std::string contentType;
  bool multipart = false;
  std::vector<MultipartSection> sections;
  double timeoutSeconds = 0;
  std::uint64_t maxResponseBytes = WebRequest::kDefaultMaxResponseBytes;
  int maxRedirects = WebRequest::kDefaultMaxRedirects;
  std::string downloadFile;
  std::weak_ptr<WebRequest> owner;
  // Moved to the worker with the transfer; completing it posts the result.
  MainThreadQueue::Operation token;

  // Shared between the threads.
  std::atomic<bool> cancelled{false};
  std::atomic<std::uint64_t> downloaded{0};
  std::atomic<std::uint64_t> downloadTotal{0};
  std::atomic<std::uint64_t> uploaded{0};
  std::atomic<std::uint64_t> uploadTotal{0};
};

}  // namespace engine::detail
