// SPDX-License-Identifier: MIT
// File encoders for the content generator.
#include "synth/media.h"

#include <lame/lame.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvora::content {
namespace {

// Encodes samples and pixels into complete MP3, WAV and PNG files held in memory, and draws the
// singer pictures. The byte helpers append integers in the order each format wants: low byte first
// for WAV, high byte first for PNG. Each encoder returns the file's bytes in a string and leaves
// the writing to the caller. RenderAvatar produces the row-by-row RGBA layout that EncodePng
// reads.
void PutLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutBe(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

// Returns nothing on failure and puts the reason in error, which may be null. Once lame_init has
// succeeded, every way out must call lame_close or the encoder leaks.
std::optional<std::string> EncodeMp3(const std::vector<float>& left, const std::vector<float>& right,
                                     int sampleRate, const Mp3Settings& settings, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (left.size() != right.size()) return fail("channel lengths differ");
  lame_global_flags* gf = lame_init();
  if (!gf) return fail("lame_init failed");
  lame_set_in_samplerate(gf, sampleRate);
  // The same rate in and out means LAME does not resample.
  lame_set_out_samplerate(gf, sampleRate);
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, JOINT_STEREO);
  lame_set_brate(gf, settings.kbps);
  lame_set_quality(gf, settings.quality);
  lame_set_VBR(gf, vbr_off);
  lame_set_bWriteVbrTag(gf, 1);  // the Info frame with delay and padding for gapless decoding
  // Applies the settings above, so it must come after them and before any encoding.
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return fail("lame_init_params rejected the settings");
  }
  std::string out;
  const std::size_t chunk = 8192;
  // LAME's documented worst case for one call is 1.25 times the samples plus 7200 bytes, here
  // 17440. Raising chunk grows the buffer with it.
  std::vector<unsigned char> buf(static_cast<std::size_t>(1.25 * chunk + 7200));
  for (std::size_t pos = 0; pos < left.size(); pos += chunk) {
    const int n = static_cast<int>(std::min(chunk, left.size() - pos));
    const int written = lame_encode_buffer_ieee_float(gf, left.data() + pos, right.data() + pos, n, buf.data(),
                                                      static_cast<int>(buf.size()));
    if (written < 0) {
      lame_close(gf);
      return fail("lame_encode_buffer_ieee_float failed");
    }
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(written));
  }
  // Drains the samples LAME still holds; without it the end of the song would be missing.
  const int tail = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
  if (tail < 0) {
    lame_close(gf);
    return fail("lame_encode_flush failed");
  }
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(tail));
  // LAME leaves room for the Info frame at the start; fill it in now that the totals are known.
  std::vector<unsigned char> tag(4096);
  const std::size_t tagSize = lame_get_lametag_frame(gf, tag.data(), tag.size());
  // Overwrites the reserved bytes in place instead of inserting, so the audio after them does not
  // move. The size test skips the copy when there is no tag or the output is too short for it.
  if (tagSize > 0 && tagSize <= out.size()) std::memcpy(out.data(), tag.data(), tagSize);
  lame_close(gf);
  return out;
}

std::string EncodeWav(const std::vector<float>& mono, int sampleRate) {
  std::string out;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(mono.size() * 2);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
  // for the data header make 36, plus the samples.
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, static_cast<std::uint32_t>(sampleRate), 4);
  // Bytes per second: one channel of 2-byte samples, so 88200 at 44100 Hz.
  PutLe(out, static_cast<std::uint32_t>(sampleRate * 2), 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, dataBytes, 4);
  for (float s : mono) {
    // Clamping first keeps loud samples from wrapping round when narrowed to 16 bits; full scale
    // maps to 32767 and -32767.
    const int v = static_cast<int>(std::lround(std::clamp(s, -1.f, 1.f) * 32767.f));
    PutLe(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))), 2);
  }
  return out;
}

// Expects width * height * 4 bytes of RGBA, top row first.
std::string EncodePng(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(rgba.data()) + static_cast<std::size_t>(y) * width * 4,
               static_cast<std::size_t>(width) * 4);
  }
  // zlen goes in as the buffer's capacity and comes back as the compressed size, which the resize
  // below trims to.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(zlen);
  // The length counts the data alone, while the checksum covers the type and the data, so both go
  // into body first.
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    PutBe(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBe(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                               static_cast<uInt>(body.size()))));
  };
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBe(ihdr, static_cast<std::uint32_t>(width));
  PutBe(ihdr, static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(8);  // bit depth
  ihdr += static_cast<char>(6);  // RGBA
  // Compression method, filter method and interlace, all 0: deflate, the standard filter set and
  // no interlacing.
  ihdr += std::string(3, '\0');
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

// Draws a record whose colours and petal count come from a hash of the name, so a name always gets
// the same picture.
std::vector<std::uint8_t> RenderAvatar(const std::string& name, int size) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // Expects hue from 0 up to but not including 360, and s and v from 0 to 1.
  auto hsv = [](double hue, double s, double v, double rgb[3]) {
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(hue / 60.0, 2) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    if (hue < 60) r = c, g = x;
    else if (hue < 120) r = x, g = c;
    else if (hue < 180) g = c, b = x;
    else if (hue < 240) g = x, b = c;
    else if (hue < 300) r = x, b = c;
    else r = c, b = x;
    rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
  };
  // The accent lies 120 to 209 degrees past the main hue, wrapped at 360: hue 300 with an offset
  // of 170 gives 110.
  const double hue = h % 360, hue2 = std::fmod(hue + 120 + (h >> 9) % 90, 360.0);
  const int petals = 3 + static_cast<int>((h >> 16) % 5);
  double label[3], accent[3];
  hsv(hue, 0.65, 0.95, label);
  hsv(hue2, 0.7, 0.85, accent);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  // The centre falls between pixels for an even size: 256 gives 127.5, with a radius of 127.
  const double c = (size - 1) / 2.0, R = size / 2.0 - 1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x - c, dy = y - c, r = std::sqrt(dx * dx + dy * dy) / R, a = std::atan2(dy, dx);
      double rgb[3];
      if (r < 0.08) {
        rgb[0] = rgb[1] = rgb[2] = 0.08;  // spindle hole
      } else if (r < 0.42) {
        // The label: a flower of the accent colour on the main colour.
        const double petal = 0.5 + 0.5 * std::cos(petals * a);
        // The petal edge moves between 0.16 and 0.40, so the flower stays inside the label, which
        // ends at 0.42.
        const bool inPetal = r < 0.16 + 0.24 * petal;
        for (int k = 0; k < 3; ++k) rgb[k] = inPetal ? accent[k] : label[k];
      } else {
        // Grooves with a sheen across them.
        const double groove = 0.1 + 0.04 * std::sin(r * 90.0);
        // The cosine peaks at angle 0.8 and directly opposite, giving two streaks. Negative values
        // must be cut to 0 first, because the even power would turn them into two more.
        const double sheen = 0.18 * std::pow(std::max(0.0, std::cos(2 * (a - 0.8))), 6);
        for (int k = 0; k < 3; ++k) rgb[k] = groove + sheen + 0.08 * label[k];
      }
      // (1 - r) * R is the distance to the rim in pixels: half a pixel inside gives alpha 0.5, and
      // outside the disc it is 0.
      const double alpha = std::clamp((1.0 - r) * R, 0.0, 1.0);  // anti-aliased rim
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return px;
}

}  // namespace kelvora::content
