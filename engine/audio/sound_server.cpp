// SPDX-License-Identifier: MIT
#include "engine/audio/sound_server.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine {
namespace {

double SteadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool SocketAnswers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

std::string Tail(const std::string& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  if (text.size() > 400) text = text.substr(text.size() - 400);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Result<std::unique_ptr<PrivateSoundServer>> PrivateSoundServer::Start(const std::string& sinkName) {
  std::string folder = (std::filesystem::temp_directory_path() / "kelvora-pulse-XXXXXX").string();
  if (!mkdtemp(folder.data())) return Fail("cannot make a folder for the sound server");
  std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer);
  server->folder_ = folder;
  server->sinkName_ = sinkName;
  const std::string socketPath = folder + "/native";
  server->address_ = "unix:" + socketPath;
  const std::string log = folder + "/pulseaudio.log";
  const std::string protocol = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath;
  const std::string sink = "--load=module-null-sink sink_name=" + sinkName + " rate=44100";

  const pid_t pid = fork();
  if (pid < 0) return Fail("cannot start the sound server");
  if (pid == 0) {
    // The daemon dies with whoever started it, even after a crash.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n",
           protocol.c_str(), sink.c_str(), "--log-target=stderr", static_cast<char*>(nullptr));
    _exit(127);
  }
  server->pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return Fail("pulseaudio is not installed (Debian packages pulseaudio and pulseaudio-utils)");
      }
      return Fail("the sound server stopped at start: " + Tail(log));
    }
    if (SocketAnswers(socketPath)) return server;
    usleep(20000);
  }
  return Fail("the sound server did not answer within 10 s: " + Tail(log));
}

PrivateSoundServer::~PrivateSoundServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void PrivateSoundServer::UseInThisProcess() const {
  setenv("PULSE_SERVER", address_.c_str(), 1);
  setenv("PULSE_SINK", sinkName_.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
}

std::unique_ptr<SoundServerLatency> SoundServerLatency::Connect() {
  std::unique_ptr<SoundServerLatency> server(new SoundServerLatency);
  auto* loop = pa_mainloop_new();
  if (!loop) return nullptr;
  server->loop_ = loop;
  auto* context = pa_context_new(pa_mainloop_get_api(loop), "kelvora latency");
  if (!context) return nullptr;
  server->context_ = context;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) return server;
    if (!PA_CONTEXT_IS_GOOD(state)) return nullptr;
    pa_mainloop_iterate(loop, 0, nullptr);
    usleep(1000);
  }
  return nullptr;
}

SoundServerLatency::~SoundServerLatency() {
  if (context_) {
    pa_context_disconnect(static_cast<pa_context*>(context_));
    pa_context_unref(static_cast<pa_context*>(context_));
  }
  if (loop_) pa_mainloop_free(static_cast<pa_mainloop*>(loop_));
}

bool SoundServerLatency::Wait(void* operation) {
  auto* op = static_cast<pa_operation*>(operation);
  if (!op) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && std::chrono::steady_clock::now() < deadline) {
    pa_mainloop_iterate(static_cast<pa_mainloop*>(loop_), 0, nullptr);
    usleep(200);
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  if (!done) pa_operation_cancel(op);
  pa_operation_unref(op);
  return done;
}

std::optional<SoundServerLatency::Figures> SoundServerLatency::OwnPlayback() {
  struct Found {
    std::optional<Figures> figures;
    std::string pid = std::to_string(getpid());
  } found;
  auto each = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto* f = static_cast<Found*>(user);
    if (eol || !info || f->figures) return;
    const char* owner = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!owner || f->pid != owner || info->corked) return;
    f->figures = Figures{static_cast<double>(info->buffer_usec) * 1e-6, static_cast<double>(info->sink_usec) * 1e-6};
  };
  if (!Wait(pa_context_get_sink_input_info_list(static_cast<pa_context*>(context_), each, &found))) return std::nullopt;
  return found.figures;
}

double SinkLatencyAfterRender(std::vector<double> sinkLatencies) {
  if (sinkLatencies.empty()) return 0;
  std::sort(sinkLatencies.begin(), sinkLatencies.end());
  return sinkLatencies[static_cast<std::size_t>(0.98 * static_cast<double>(sinkLatencies.size() - 1))];
}

Result<std::unique_ptr<SinkMonitor>> SinkMonitor::Start(const std::string& sink, int sampleRate) {
  std::unique_ptr<SinkMonitor> monitor(new SinkMonitor);
  monitor->sampleRate_ = sampleRate;
  pa_sample_spec format{};
  format.format = PA_SAMPLE_FLOAT32NE;
  format.rate = static_cast<std::uint32_t>(sampleRate);
  format.channels = 1;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // Small fragments: every read gets its own timing report.
  attr.fragsize = kFragmentFrames * sizeof(float);
  const std::string device = sink.empty() ? std::string("@DEFAULT_MONITOR@") : sink + ".monitor";
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, "kelvora", PA_STREAM_RECORD, device.c_str(), "sink monitor", &format, nullptr,
                               &attr, &err);
  if (!s) return Fail(std::string("cannot record the sound server's monitor: ") + pa_strerror(err));
  monitor->stream_ = s;
  monitor->thread_ = std::thread([m = monitor.get()] { m->Loop(); });
  return monitor;
}

SinkMonitor::~SinkMonitor() {
  Stop();
  if (stream_) pa_simple_free(static_cast<pa_simple*>(stream_));
}

void SinkMonitor::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void SinkMonitor::Loop() {
  auto* s = static_cast<pa_simple*>(stream_);
  std::vector<float> block(kBlockFrames);
  while (!stop_) {
    int err = 0;
    if (pa_simple_read(s, block.data(), block.size() * sizeof(float), &err) < 0) break;
    const double now = SteadyNow();
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), block.begin(), block.end());
    origins_.push_back(now - static_cast<double>(samples_.size() - 1) / sampleRate_);
  }
}

std::vector<float> SinkMonitor::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

double SinkMonitor::TimeOfFrame(double index) const {
  std::lock_guard lock(mutex_);
  if (origins_.empty()) return 0;
  // The sink renders a block at once and its monitor gets all of it then: every read of a
  // block arrives at about the same moment, so the earliest origin near a frame belongs to the
  // last read of a block and dates the block's end. Reads held up by scheduling only come later.
  // The window spans many of the sink's render cycles.
  const auto read = static_cast<std::ptrdiff_t>(index / kBlockFrames);
  const auto span = static_cast<std::ptrdiff_t>(kWindowSeconds * sampleRate_ / kBlockFrames);
  const auto n = static_cast<std::ptrdiff_t>(origins_.size());
  const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(read - span, 0, n - 1);
  const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(read + span, from + 1, n);
  return *std::min_element(origins_.begin() + from, origins_.begin() + to) + index / sampleRate_;
}

}  // namespace engine
