// SPDX-License-Identifier: MIT
// Web requests: GET/POST (raw body, form fields, multipart), custom headers, a time limit,
// download to memory or to a file, progress, file and packaged-asset addresses. The transfer
// runs on the engine's network worker; completion is delivered on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/result.h"

namespace engine {

namespace detail {
struct Transfer;
struct TransferResult;
}  // namespace detail

class WebService;

// One part of a multipart/form-data body: a text field, or a file given as bytes or as a path.
struct MultipartSection {
  std::string name;
  std::string data;         // the value or the file's bytes
  std::string fileName;     // non-empty: sent as a file part
  std::string contentType;  // empty: text/plain for fields, application/octet-stream for files
  std::string filePath;     // non-empty: the file's bytes are read from here instead of `data`

  static MultipartSection Field(std::string name, std::string value) {
    return {std::move(name), std::move(value), {}, {}, {}};
  }
  static MultipartSection File(std::string name, std::string fileName, std::string bytes,
                               std::string contentType) {
    return {std::move(name), std::move(bytes), std::move(fileName), std::move(contentType), {}};
  }
};

class WebRequest final : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result {
    InProgress,           // not sent, or not finished yet
    Success,              // a reply with status < 400, or a file read
    ConnectionError,      // no reply: refused, unreachable, time limit, TLS, aborted
    ProtocolError,        // a reply with status >= 400; its body and headers are kept
    DataProcessingError,  // refused address, response over the size limit, local file failure
  };

  // Largest response kept in memory or written to a file unless SetMaxResponseBytes says otherwise.
  static constexpr std::uint64_t kDefaultMaxResponseBytes = 64ull << 20;
  static constexpr int kDefaultMaxRedirects = 5;

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Head(std::string url);
  // A raw body with its content type.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);
  // application/x-www-form-urlencoded.
  static std::shared_ptr<WebRequest> PostForm(std::string url,
                                              std::vector<std::pair<std::string, std::string>> fields);
  // multipart/form-data.
  static std::shared_ptr<WebRequest> PostMultipart(std::string url, std::vector<MultipartSection> sections);

  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // --- settings, before Send ---
  // False (and nothing set) for a name or value with CR, LF or NUL, or an empty/invalid name.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  // Seconds for the whole transfer; 0 = no limit of its own.
  void SetTimeout(double seconds);
  void SetMaxResponseBytes(std::uint64_t bytes);
  void SetMaxRedirects(int count);
  // Stores the response body at `path` (through a temporary file in the same folder, renamed
  // at the end) instead of in memory. On any failure no file is left at `path` or beside it.
  // An error reply (status >= 400) is kept in memory instead, so its text can be read.
  void SetDownloadFile(std::string path);

  // Starts the transfer and returns this request (for `co_await request->Send()`). Once only.
  // Completion, error or success, always arrives on a later frame on the main thread.
  std::shared_ptr<WebRequest> Send();
  // Ends the request now: it finishes with a connection error "Request aborted" unless it has
  // already finished. Safe at any time, also before Send and after completion.
  void Abort();

  // --- results, readable once isDone() ---
  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  Result result() const { return result_; }
  bool succeeded() const { return result_ == Result::Success; }
  // Empty on success; otherwise a short reason ("Request timeout", "HTTP/1.1 404 Not Found", …).
  const std::string& error() const { return error_; }
  // The kind of failure, for callers that act on it (the reason above is for people).
  enum class Failure { None, TimedOut, Other };
  Failure failure() const { return failure_; }
  // HTTP status of the final reply; 0 when there was none (file addresses included).
  long responseCode() const { return responseCode_; }
  // The body (empty when it went to a file).
  const std::string& data() const { return data_; }
  const std::string& text() const { return data_; }
  // Headers of the final reply in arrival order (after redirects).
  const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return headers_; }
  // Case-insensitive; the first header of that name.
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  // Bytes received so far (live while in flight).
  std::uint64_t downloadedBytes() const;
  // 0 to 1 while the size is known, else 0 until done (live while in flight).
  float downloadProgress() const;
  float uploadProgress() const;
  bool isSent() const { return sent_; }

 private:
  friend class WebService;
  WebRequest(std::string method, std::string url);
  static std::shared_ptr<WebRequest> Make(std::string method, std::string url);
  void Complete(detail::TransferResult&& result);
  void FinishWithError(Result result, std::string error);
  void RefreshProgress();
  WebService* Service() const;

  std::string method_;
  std::string url_;
  std::shared_ptr<detail::Transfer> transfer_;
  std::uint64_t runtimeGeneration_ = 0;  // the runtime whose network service runs it
  bool sent_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  Failure failure_ = Failure::None;
  long responseCode_ = 0;
  std::string data_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::uint64_t finalBytes_ = 0;
};

// What a URL resolves to before a transfer starts (also used by tests and tools).
struct ResolvedAddress {
  enum class Kind { Http, File };
  Kind kind = Kind::Http;
  std::string url;   // Http: the address as given
  std::string path;  // File: the local path, percent-decoded
};
// Fails for schemes other than http, https, file and "jar:file://…!/…" (the packaged-asset
// form: "jar:file://" + dataPath + "!/assets/x" -> dataPath + "/assets/x").
Result<ResolvedAddress> ResolveAddress(std::string_view url);

// application/x-www-form-urlencoded escaping of one name or value.
std::string FormEscape(std::string_view text);

}  // namespace engine
