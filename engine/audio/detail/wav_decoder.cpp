// SPDX-License-Identifier: MIT
// WAV clips for short effects: decoded whole by SDL and kept as 16-bit PCM
// at the file's own rate and channel count.
#include <SDL.h>

#include <cstring>

#include "engine/audio/detail/clip_data.h"

namespace engine::detail {

Result<std::shared_ptr<const ClipData>> DecodeWav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return Fail("WAV file too large");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return Fail("cannot read the WAV bytes");
  SDL_AudioSpec wavFormat{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &wavFormat, &buffer, &length)) return Fail(std::string("not a WAV file: ") + SDL_GetError());
  std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> owned(buffer, &SDL_FreeWAV);
  if (wavFormat.channels < 1 || wavFormat.channels > kMaxClipChannels || wavFormat.freq < kMinClipFrequency ||
      wavFormat.freq > kMaxClipFrequency) {
    return Fail("WAV file with an unsupported format");
  }
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, wavFormat.channels, wavFormat.freq);
  if (built < 0) return Fail(std::string("WAV file with an unsupported format: ") + SDL_GetError());
  std::vector<std::uint8_t> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
  std::memcpy(work.data(), buffer, length);
  int converted = static_cast<int>(length);
  if (built > 0) {
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) != 0) return Fail(std::string("cannot convert the WAV samples: ") + SDL_GetError());
    converted = cvt.len_cvt;
  }
  const std::size_t frames = static_cast<std::size_t>(converted) / (2u * wavFormat.channels);
  if (frames == 0) return Fail("WAV file without audio");
  std::vector<std::int16_t> samples(frames * wavFormat.channels);
  std::memcpy(samples.data(), work.data(), samples.size() * sizeof(std::int16_t));
  return std::shared_ptr<const ClipData>(
      std::make_shared<PcmClipData<std::int16_t>>(std::move(samples), wavFormat.channels, wavFormat.freq));
}

}  // namespace engine::detail
