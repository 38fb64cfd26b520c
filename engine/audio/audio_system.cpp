// SPDX-License-Identifier: MIT
#include "engine/audio/audio_system.h"

#include <algorithm>

#include "engine/app/application.h"
#include "engine/audio/audio_address.h"
#include "engine/audio/detail/audio_device.h"
#include "engine/audio/detail/mixer.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/resources/resources.h"

namespace engine {

AudioSystem::AudioSystem(AudioOptions options) : options_(options) {
  options_.sampleRate = std::clamp(options_.sampleRate, 8000, 192000);
  options_.bufferFrames = std::clamp(options_.bufferFrames, 64, 16384);
  options_.tapFrames = std::clamp(options_.tapFrames, 1024, 1 << 22);
  mixer_ = std::make_unique<detail::Mixer>(options_.sampleRate, options_.tapFrames);
  if (!options_.headless) {
    auto opened = detail::OpenSdlAudioDevice(*mixer_, options_.bufferFrames);
    if (opened)
      device_ = std::move(*opened);
    else
      Debug::LogWarning("No sound device (" + opened.error().message + "); audio plays silently");
  }
  if (!device_) {
    Runtime* rt = Runtime::Current();
    device_ = detail::CreateNullAudioDevice(*mixer_, rt ? rt->time().unscaledTime : 0.0);
  }
}

AudioSystem::~AudioSystem() {
  JoinWorkers(true);
  device_.reset();  // stops the device thread before the mixer goes
}

AudioSystem* AudioSystem::Current() {
  Runtime* rt = Runtime::Current();
  return rt ? rt->GetService<AudioSystem>() : nullptr;
}

bool AudioSystem::usingNullDevice() const { return device_->isNull(); }

double AudioSystem::deviceFramePosition() const { return device_->framePosition(); }

std::optional<double> AudioSystem::outputDelay() const { return device_->outputDelay(); }

double AudioSystem::dspTime() const { return device_->framePosition() / options_.sampleRate; }

void AudioSystem::OnFrameBegin() {
  mixer_->Collect();
  if (Runtime* rt = Runtime::Current()) device_->OnFrame(rt->time().unscaledTime);
}

void AudioSystem::OnFrameEnd() { JoinWorkers(false); }

void AudioSystem::OnShutdown() { JoinWorkers(true); }

void AudioSystem::JoinWorkers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->finished->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<AudioClipRequest> AudioSystem::LoadClipAsync(std::string_view address) {
  auto request = std::make_shared<AudioClipRequest>();
  request->address_ = std::string(address);
  auto failNow = [&](std::string why) {
    request->error_ = std::move(why);
    request->Finish();
    return request;
  };
  Runtime* rt = Runtime::Current();
  if (!rt) return failNow("no runtime");
  const auto* app = rt->GetService<ApplicationState>();
  auto path = ResolveAudioAddress(address, app ? app->info.dataPath : std::string());
  if (!path) return failNow(path.error().message);
  if (!FileExists(*path)) return failNow("file not found: " + *path);

  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto op = MainThreadQueue::Begin(rt->mainThreadQueue());
  std::thread worker([request, file = *path, finished, op = std::move(op)]() mutable {
    auto loaded = AudioClip::LoadFile(file);
    std::shared_ptr<AudioClip> clip = loaded ? *loaded : nullptr;
    std::string error = loaded ? std::string() : loaded.error().message;
    // The request is only touched on the main thread.
    op.Complete([request, clip = std::move(clip), error = std::move(error)] {
      request->clip_ = clip;
      request->error_ = error;
      request->Finish();
    });
    finished->store(true);
  });
  workers_.push_back(Worker{std::move(worker), std::move(finished)});
  return request;
}

std::shared_ptr<AudioClip> AudioSystem::LoadResourceClip(const std::string& path) {
  if (auto it = resourceClips_.find(path); it != resourceClips_.end()) return it->second;
  Runtime* rt = Runtime::Current();
  auto* store = rt ? rt->GetService<ResourceStore>() : nullptr;
  if (!store) return nullptr;
  auto file = store->Locate(path, {".wav", ".mp3"});
  if (!file) return nullptr;
  auto clip = AudioClip::LoadFile(*file);
  if (!clip) {
    Debug::LogWarning("Cannot load the audio resource " + path + ": " + clip.error().message);
    return nullptr;
  }
  resourceClips_[path] = *clip;
  return *clip;
}

std::int64_t AudioSystem::GetOutputData(std::span<float> out, int channel) const {
  return mixer_->ReadTap(out, channel);
}

}  // namespace engine
