// SPDX-License-Identifier: MIT
// The network worker: one thread drives every HTTP transfer on a libcurl multi handle and reads
// file addresses; results go back through the main-thread queue.
#include "engine/net/web_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/file_util.h"
#include "engine/net/detail/transfer.h"
#include "engine/net/web_request.h"

namespace engine {
namespace {

using detail::Transfer;
using detail::TransferResult;
using RequestResult = WebRequest::Result;

constexpr std::size_t kMaxResponseHeaders = 256;

std::string TooLargeText(std::uint64_t limit) {
  return "Response larger than " + std::to_string(limit) + " bytes";
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// A local file read, done on the worker so that it completes like a transfer.
TransferResult ReadFileAddress(const Transfer& t) {
  TransferResult r;
  const std::string& path = t.address.path;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    r.result = RequestResult::DataProcessingError;
    r.error = "Cannot read file: " + path;
    return r;
  }
  if (size > t.maxResponseBytes) {
    r.result = RequestResult::DataProcessingError;
    r.error = TooLargeText(t.maxResponseBytes);
    return r;
  }
  auto bytes = ReadFile(path, t.maxResponseBytes);
  if (!bytes) {
    r.result = RequestResult::DataProcessingError;
    r.error = "Cannot read file: " + path;
    return r;
  }
  r.bytes = bytes->size();
  if (!t.downloadFile.empty()) {
    if (auto written = WriteFileAtomically(t.downloadFile, *bytes); !written) {
      r.result = RequestResult::DataProcessingError;
      r.error = "Cannot write file: " + written.error().message;
      return r;
    }
  } else if (t.method != "HEAD") {
    r.data = std::move(*bytes);
  }
  r.result = RequestResult::Success;
  return r;
}

}  // namespace

class WebService::Worker {
 public:
  Worker() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { Run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  void Add(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  void Wake() { curl_multi_wakeup(multi_); }

 private:
  // Worker-thread state of one HTTP transfer.
  struct Active {
    std::shared_ptr<Transfer> t;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::string response;
    std::uint64_t received = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    bool bodyStarted = false;
    std::FILE* file = nullptr;
    std::string tempPath;
    bool tooLarge = false;
    std::string writeError;
    char errbuf[CURL_ERROR_SIZE] = {};

    // A hidden temporary file beside the target, renamed over it once the body is complete.
    bool OpenTempFile() {
      const std::filesystem::path dest(t->downloadFile);
      std::string dir = dest.parent_path().string();
      if (dir.empty()) dir = ".";
      std::string name = dir + "/." + dest.filename().string() + ".part-XXXXXX";
      const int fd = ::mkstemp(name.data());
      if (fd < 0) {
        writeError = "Cannot write file: " + t->downloadFile;
        return false;
      }
      tempPath = name;
      file = ::fdopen(fd, "wb");
      if (!file) {
        ::close(fd);
        DropTempFile();
        writeError = "Cannot write file: " + t->downloadFile;
        return false;
      }
      return true;
    }

    void DropTempFile() {
      if (file) {
        std::fclose(file);
        file = nullptr;
      }
      if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
      }
    }
    ~Active() {
      DropTempFile();
      if (easy) curl_easy_cleanup(easy);
      if (headerList) curl_slist_free_all(headerList);
      if (mime) curl_mime_free(mime);
    }
  };

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& a = *static_cast<Active*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim 1xx): forget the previous one.
      a.statusLine = Trim(line);
      a.headers.clear();
      a.response.clear();
      a.received = 0;
      a.bodyStarted = false;
      a.DropTempFile();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      if (a.headers.size() < kMaxResponseHeaders) {
        a.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
      }
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& a = *static_cast<Active*>(user);
    const size_t n = size * count;
    if (a.t->cancelled) return 0;
    if (!a.bodyStarted) {
      a.bodyStarted = true;
      long status = 0;
      curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &status);
      // Error replies stay in memory so their text can be read; only good bodies reach the file.
      if (!a.t->downloadFile.empty() && status < 400 && !a.OpenTempFile()) return 0;
    }
    if (a.received + n > a.t->maxResponseBytes) {
      a.tooLarge = true;
      return 0;
    }
    a.received += n;
    if (a.file) {
      if (std::fwrite(data, 1, n, a.file) != n) {
        a.writeError = "Cannot write file: " + a.t->downloadFile;
        return 0;
      }
    } else {
      a.response.append(data, n);
    }
    return n;
  }

  static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto& t = *static_cast<Active*>(user)->t;
    t.downloadTotal = static_cast<std::uint64_t>(std::max<curl_off_t>(0, dlTotal));
    t.downloaded = static_cast<std::uint64_t>(std::max<curl_off_t>(0, dlNow));
    t.uploadTotal = static_cast<std::uint64_t>(std::max<curl_off_t>(0, ulTotal));
    t.uploaded = static_cast<std::uint64_t>(std::max<curl_off_t>(0, ulNow));
    return t.cancelled ? 1 : 0;
  }

  std::unique_ptr<Active> StartHttp(std::shared_ptr<Transfer> tp) {
    auto a = std::make_unique<Active>();
    a->t = std::move(tp);
    const Transfer& t = *a->t;
    CURL* e = a->easy = curl_easy_init();
    if (!e) return nullptr;
    curl_easy_setopt(e, CURLOPT_PRIVATE, a.get());
    curl_easy_setopt(e, CURLOPT_URL, t.address.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(t.maxRedirects));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->errbuf);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Kelvora/" KELVORA_VERSION);
    if (t.timeoutSeconds > 0) {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(t.timeoutSeconds * 1000.0)));
    }
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxResponseBytes));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, a.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Worker::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, a.get());

    bool hasContentType = false;
    for (const auto& line : t.headerLines) {
      if (line.size() >= 13 && strncasecmp(line.c_str(), "content-type:", 13) == 0) hasContentType = true;
      a->headerList = curl_slist_append(a->headerList, line.c_str());
    }
    if (t.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t.multipart) {
      a->mime = curl_mime_init(e);
      for (const auto& s : t.sections) {
        curl_mimepart* part = curl_mime_addpart(a->mime);
        curl_mime_name(part, s.name.c_str());
        if (!s.filePath.empty()) {
          curl_mime_filedata(part, s.filePath.c_str());
        } else {
          curl_mime_data(part, s.data.data(), s.data.size());
        }
        if (!s.fileName.empty()) curl_mime_filename(part, s.fileName.c_str());
        if (!s.contentType.empty()) {
          curl_mime_type(part, s.contentType.c_str());
        } else if (!s.fileName.empty() || !s.filePath.empty()) {
          curl_mime_type(part, "application/octet-stream");
        }
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, a->mime);
    } else if (t.hasBody) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      if (!hasContentType && !t.contentType.empty()) {
        a->headerList = curl_slist_append(a->headerList, ("Content-Type: " + t.contentType).c_str());
      }
    }
    if (t.method != "GET" && t.method != "HEAD" && t.method != "POST") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    a->headerList = curl_slist_append(a->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, a->headerList);
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) return nullptr;
    return a;
  }

  TransferResult Outcome(Active& a, CURLcode code) {
    TransferResult r;
    curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &r.responseCode);
    r.headers = std::move(a.headers);
    r.bytes = a.received;
    const Transfer& t = *a.t;
    if (code != CURLE_OK) {
      a.DropTempFile();
      if (a.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.result = RequestResult::DataProcessingError;
        r.error = TooLargeText(t.maxResponseBytes);
      } else if (!a.writeError.empty()) {
        r.result = RequestResult::DataProcessingError;
        r.error = a.writeError;
      } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        r.result = RequestResult::DataProcessingError;
        r.error = "Unsupported URL scheme";
      } else {
        r.result = RequestResult::ConnectionError;
        if (code == CURLE_OPERATION_TIMEDOUT) {
          r.error = "Request timeout";
          r.timedOut = true;
        } else if (code == CURLE_TOO_MANY_REDIRECTS) {
          r.error = "Too many redirects";
        } else {
          r.error = a.errbuf[0] ? Trim(a.errbuf) : curl_easy_strerror(code);
        }
      }
      return r;
    }
    if (!t.downloadFile.empty() && r.responseCode < 400) {
      // An empty good body still makes an (empty) file.
      if (!a.bodyStarted && !a.OpenTempFile()) {
        r.result = RequestResult::DataProcessingError;
        r.error = a.writeError;
        return r;
      }
      std::string why;
      if (std::fflush(a.file) != 0 || ::fsync(fileno(a.file)) != 0) why = "Cannot write file: " + t.downloadFile;
      std::fclose(a.file);
      a.file = nullptr;
      if (why.empty() && std::rename(a.tempPath.c_str(), t.downloadFile.c_str()) != 0) {
        why = "Cannot write file: " + t.downloadFile;
      }
      if (!why.empty()) {
        a.DropTempFile();
        r.result = RequestResult::DataProcessingError;
        r.error = why;
        return r;
      }
      a.tempPath.clear();
    }
    r.data = std::move(a.response);
    if (r.responseCode >= 400) {
      r.result = RequestResult::ProtocolError;
      r.error = a.statusLine.empty() ? "HTTP " + std::to_string(r.responseCode) : a.statusLine;
    } else {
      r.result = RequestResult::Success;
    }
    return r;
  }

  void Remove(std::vector<std::unique_ptr<Active>>::iterator it) {
    curl_multi_remove_handle(multi_, (*it)->easy);
    active_.erase(it);
  }

  void Run() {
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> incoming;
      {
        std::lock_guard lock(mutex_);
        if (stop_) break;
        incoming.swap(pending_);
      }
      for (auto& t : incoming) {
        if (t->cancelled) {
          Deliver(*t, std::nullopt);
        } else if (t->address.kind == ResolvedAddress::Kind::File) {
          Deliver(*t, ReadFileAddress(*t));
        } else if (auto a = StartHttp(t)) {
          active_.push_back(std::move(a));
        } else {
          TransferResult r;
          r.result = RequestResult::ConnectionError;
          r.error = "Cannot start the request";
          Deliver(*t, std::move(r));
        }
      }
      for (auto it = active_.begin(); it != active_.end();) {
        if ((*it)->t->cancelled) {
          auto t = (*it)->t;
          Remove(it);
          Deliver(*t, std::nullopt);
          it = active_.begin();
        } else {
          ++it;
        }
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(active_.begin(), active_.end(),
                               [&](const auto& a) { return a->easy == msg->easy_handle; });
        if (it == active_.end()) continue;
        const CURLcode code = msg->data.result;
        auto t = (*it)->t;
        std::optional<TransferResult> r;
        if (!t->cancelled) r = Outcome(**it, code);
        Remove(it);
        Deliver(*t, std::move(r));
      }
      curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
    for (auto& a : active_) {
      curl_multi_remove_handle(multi_, a->easy);
      Deliver(*a->t, std::nullopt);
    }
    active_.clear();
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> pending_;
  bool stop_ = false;
  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<Active>> active_;  // worker thread only
  std::thread thread_;
};

// ---- WebService ----

// Ends the in-flight mark of a transfer, posting `result` to its request when given.
void WebService::Deliver(detail::Transfer& t, std::optional<detail::TransferResult> result) {
  MainThreadQueue::Operation token = std::move(t.token);
  if (!result || t.cancelled) {
    token.Complete(nullptr);
    return;
  }
  token.Complete([owner = t.owner, r = std::move(*result)]() mutable {
    if (auto request = owner.lock()) request->Complete(std::move(r));
  });
}


WebService::WebService() : worker_(std::make_unique<Worker>()) {}
WebService::~WebService() { OnShutdown(); }

WebService& WebService::Get() {
  Runtime& runtime = Runtime::Get();
  if (auto* s = runtime.GetService<WebService>()) return *s;
  return runtime.AddService<WebService>();
}

void WebService::Start(std::shared_ptr<WebRequest> request, std::shared_ptr<detail::Transfer> transfer) {
  if (shutDown_) {
    // Nothing runs after shutdown; the token ends here and the request never completes.
    MainThreadQueue::Operation dropped = std::move(transfer->token);
    return;
  }
  active_.push_back(std::move(request));
  worker_->Add(std::move(transfer));
}

void WebService::Cancel(const std::shared_ptr<detail::Transfer>& transfer) {
  transfer->cancelled = true;
  if (worker_) worker_->Wake();
}

void WebService::Forget(const WebRequest* request) {
  std::erase_if(active_, [&](const auto& r) { return r.get() == request; });
}

void WebService::OnFrameBegin() {
  for (auto& r : active_) r->RefreshProgress();
}

void WebService::OnShutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  worker_.reset();
  active_.clear();
}

}  // namespace engine
