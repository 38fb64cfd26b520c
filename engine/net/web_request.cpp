// SPDX-License-Identifier: MIT
// WebRequest: the main-thread side of a transfer (settings, start, abort, results).
#include "engine/net/web_request.h"

#include <algorithm>

#include "engine/core/file_util.h"
#include "engine/core/runtime.h"
#include "engine/core/text.h"
#include "engine/net/detail/transfer.h"
#include "engine/net/web_service.h"

namespace engine {
namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char c = static_cast<char>(hi * 16 + lo);
      if (c == '\0') return std::nullopt;
      out.push_back(c);
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool HasControlOrSpace(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

Result<ResolvedAddress> ResolveAddress(std::string_view url) {
  if (HasControlOrSpace(url)) return Fail("Malformed URL");
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
    const auto rest = url.substr(url.find("://") + 3);
    if (rest.empty() || rest.front() == '/') return Fail("Malformed URL");
    return ResolvedAddress{ResolvedAddress::Kind::Http, std::string(url), {}};
  }
  if (StartsWithNoCase(url, "file://")) {
    std::string_view rest = url.substr(7);
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return Fail("Unsupported file address (only local absolute paths)");
    auto path = PercentDecode(rest);
    if (!path) return Fail("Malformed URL");
    return ResolvedAddress{ResolvedAddress::Kind::File, {}, std::move(*path)};
  }
  if (StartsWithNoCase(url, "jar:file://")) {
    const std::string_view rest = url.substr(11);
    const auto bang = rest.find("!/");
    if (bang == std::string_view::npos) return Fail("Malformed packaged-asset address");
    auto root = PercentDecode(rest.substr(0, bang));
    auto inner = PercentDecode(rest.substr(bang + 2));
    if (!root || !inner || root->empty() || root->front() != '/') return Fail("Malformed packaged-asset address");
    // Assets live inside the package: the inner path may not climb out of it.
    if (!IsSafeRelativePath(*inner)) return Fail("Malformed packaged-asset address");
    while (root->size() > 1 && root->back() == '/') root->pop_back();
    return ResolvedAddress{ResolvedAddress::Kind::File, {}, *root + "/" + *inner};
  }
  return Fail("Unsupported URL scheme");
}

std::string FormEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// ---- WebRequest ----

WebRequest::WebRequest(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)), transfer_(std::make_shared<detail::Transfer>()) {
  transfer_->method = method_;
}

WebRequest::~WebRequest() {
  // Only reached in flight when the service is gone; the worker drops cancelled transfers.
  if (transfer_) transfer_->cancelled = true;
}

std::shared_ptr<WebRequest> WebRequest::Make(std::string method, std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(method), std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return Make("GET", std::move(url)); }
std::shared_ptr<WebRequest> WebRequest::Head(std::string url) { return Make("HEAD", std::move(url)); }

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = Make("POST", std::move(url));
  r->transfer_->hasBody = true;
  r->transfer_->body = std::move(body);
  r->transfer_->contentType = std::move(contentType);
  return r;
}

std::shared_ptr<WebRequest> WebRequest::PostForm(std::string url,
                                                 std::vector<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body.push_back('&');
    body += FormEscape(name);
    body.push_back('=');
    body += FormEscape(value);
  }
  return Post(std::move(url), std::move(body), "application/x-www-form-urlencoded");
}

std::shared_ptr<WebRequest> WebRequest::PostMultipart(std::string url, std::vector<MultipartSection> sections) {
  auto r = Make("POST", std::move(url));
  r->transfer_->multipart = true;
  r->transfer_->sections = std::move(sections);
  return r;
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (sent_ || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
  // A CR or LF would let a value start a header (or a request) of its own.
  if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
    return false;
  }
  std::string line(name);
  // "Name;" is how libcurl sends a header with an empty value.
  line += value.empty() ? ";" : ": ";
  line += value;
  transfer_->headerLines.push_back(std::move(line));
  return true;
}

void WebRequest::SetTimeout(double seconds) {
  if (!sent_) transfer_->timeoutSeconds = std::max(0.0, seconds);
}
void WebRequest::SetMaxResponseBytes(std::uint64_t bytes) {
  if (!sent_) transfer_->maxResponseBytes = bytes;
}
void WebRequest::SetMaxRedirects(int count) {
  if (!sent_) transfer_->maxRedirects = std::clamp(count, 0, 20);
}
void WebRequest::SetDownloadFile(std::string path) {
  if (!sent_) transfer_->downloadFile = std::move(path);
}

std::shared_ptr<WebRequest> WebRequest::Send() {
  auto self = shared_from_this();
  if (sent_) return self;
  sent_ = true;
  if (result_ != Result::InProgress) return self;  // aborted before it was sent

  Runtime& runtime = Runtime::Get();
  auto address = ResolveAddress(url_);
  std::optional<std::string> refused;
  if (!address)
    refused = address.error().message;
  else if (method_ != "GET" && method_ != "HEAD" && address->kind == ResolvedAddress::Kind::File)
    refused = "Only GET reads a file address";
  if (refused) {
    // Refusals are reported like any other outcome: on a later frame.
    runtime.mainThreadQueue()->Post(
        [self, why = *refused] { self->FinishWithError(Result::DataProcessingError, why); });
    return self;
  }
  transfer_->address = std::move(*address);
  transfer_->owner = self;
  runtimeGeneration_ = runtime.generation();
  transfer_->token = MainThreadQueue::Begin(runtime.mainThreadQueue());
  WebService::Get().Start(self, transfer_);
  return self;
}

void WebRequest::Abort() {
  if (result_ != Result::InProgress) return;
  auto keep = shared_from_this();
  if (sent_) {
    if (auto* service = Service()) {
      service->Cancel(transfer_);
      service->Forget(this);
    } else {
      transfer_->cancelled = true;
    }
  }
  FinishWithError(Result::ConnectionError, "Request aborted");
}

void WebRequest::FinishWithError(Result result, std::string error) {
  if (result_ != Result::InProgress) return;
  result_ = result;
  error_ = std::move(error);
  failure_ = Failure::Other;
  Finish();
}

void WebRequest::Complete(detail::TransferResult&& r) {
  if (result_ != Result::InProgress) return;
  auto keep = shared_from_this();
  result_ = r.result;
  error_ = std::move(r.error);
  failure_ = r.result == Result::Success ? Failure::None : r.timedOut ? Failure::TimedOut : Failure::Other;
  responseCode_ = r.responseCode;
  data_ = std::move(r.data);
  headers_ = std::move(r.headers);
  finalBytes_ = r.bytes;
  if (auto* service = Service()) service->Forget(this);
  Finish();
}

WebService* WebRequest::Service() const {
  Runtime* runtime = Runtime::Current();
  if (!runtime || runtime->generation() != runtimeGeneration_) return nullptr;
  return runtime->GetService<WebService>();
}

void WebRequest::RefreshProgress() {
  if (!isDone()) SetProgress(downloadProgress());
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  const std::string want = text::ToLower(std::string(name));
  for (const auto& [n, v] : headers_) {
    if (text::ToLower(n) == want) return v;
  }
  return std::nullopt;
}

std::uint64_t WebRequest::downloadedBytes() const {
  if (isDone()) return finalBytes_;
  return transfer_ ? transfer_->downloaded.load() : 0;
}

float WebRequest::downloadProgress() const {
  if (isDone()) return 1.0f;
  const std::uint64_t total = transfer_->downloadTotal.load();
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(transfer_->downloaded.load()) / static_cast<float>(total));
}

float WebRequest::uploadProgress() const {
  if (isDone()) return 1.0f;
  const std::uint64_t total = transfer_->uploadTotal.load();
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(transfer_->uploaded.load()) / static_cast<float>(total));
}

}  // namespace engine
