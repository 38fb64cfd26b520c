// SPDX-License-Identifier: MIT
// MP3 clips: the file's bytes stay in memory (a few MB for a song) and each
// voice decodes the part it plays with its own mpg123 handle. The frame index
// is built once at load and copied into every reader, so seeks land on the
// exact sample without rescanning.
#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "engine/audio/detail/clip_data.h"

namespace engine::detail {
namespace {

struct MemoryStream {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

mpg123_ssize_t StreamRead(void* handle, void* buffer, size_t size) {
  auto* s = static_cast<MemoryStream*>(handle);
  const std::size_t n = std::min(size, s->bytes->size() - s->pos);
  std::memcpy(buffer, s->bytes->data() + s->pos, n);
  s->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t StreamSeek(void* handle, off_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(s->pos);
  if (whence == SEEK_END) base = static_cast<off_t>(s->bytes->size());
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(s->bytes->size())) return -1;
  s->pos = static_cast<std::size_t>(target);
  return target;
}

struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// A handle reading `stream`, decoding to float at the file's own rate.
Handle OpenHandle(MemoryStream* stream, std::string* error) {
  int err = MPG123_OK;
  Handle h(mpg123_new(nullptr, &err));
  if (!h) {
    if (error) *error = "cannot create an MP3 decoder";
    return nullptr;
  }
  mpg123_param(h.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  if (mpg123_replace_reader_handle(h.get(), StreamRead, StreamSeek, nullptr) != MPG123_OK ||
      mpg123_open_handle(h.get(), stream) != MPG123_OK) {
    if (error) *error = std::string("not an MP3 file: ") + mpg123_strerror(h.get());
    return nullptr;
  }
  return h;
}

class Mp3ClipData;

class Mp3Reader final : public ClipReader {
 public:
  Mp3Reader(std::shared_ptr<const Mp3ClipData> data, Handle handle, std::unique_ptr<MemoryStream> stream)
      : data_(std::move(data)), stream_(std::move(stream)), handle_(std::move(handle)) {}
  std::int64_t Read(std::int64_t frame, std::span<float> out) override;

 private:
  bool Fill(std::int64_t frame);

  static constexpr std::int64_t kChunkFrames = 4096;
  std::shared_ptr<const Mp3ClipData> data_;
  std::unique_ptr<MemoryStream> stream_;
  Handle handle_;
  // The last decoded stretch: reads that step back a frame or two (the
  // resampler does) are served from it instead of seeking.
  std::vector<float> chunk_;
  std::int64_t chunkStart_ = 0;
  std::int64_t chunkFrames_ = 0;
  std::int64_t decoderPos_ = 0;
};

class Mp3ClipData final : public ClipData, public std::enable_shared_from_this<Mp3ClipData> {
 public:
  std::int64_t frames() const override { return frames_; }
  int channels() const override { return channels_; }
  int frequency() const override { return frequency_; }
  std::size_t memoryBytes() const override {
    return bytes_.capacity() + index_.capacity() * sizeof(off_t);
  }
  std::unique_ptr<ClipReader> OpenReader() const override {
    auto stream = std::make_unique<MemoryStream>(MemoryStream{&bytes_});
    Handle h = OpenHandle(stream.get(), nullptr);
    if (!h) return SilentClipData(frames_, channels_, frequency_).OpenReader();
    if (!index_.empty()) {
      std::vector<off_t> copy = index_;  // mpg123 copies it, but takes a non-const pointer
      mpg123_set_index(h.get(), copy.data(), indexStep_, copy.size());
    }
    return std::make_unique<Mp3Reader>(shared_from_this(), std::move(h), std::move(stream));
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<off_t> index_;
  off_t indexStep_ = 0;
  std::int64_t frames_ = 0;
  int channels_ = 0;
  int frequency_ = 0;
};

bool Mp3Reader::Fill(std::int64_t frame) {
  const int ch = data_->channels();
  if (frame != decoderPos_) {
    if (mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET) < 0) return false;
    decoderPos_ = frame;
  }
  chunk_.resize(static_cast<std::size_t>(kChunkFrames * ch));
  std::size_t filled = 0;
  const std::size_t wantBytes = chunk_.size() * sizeof(float);
  while (filled < wantBytes) {
    size_t done = 0;
    const int rc = mpg123_read(handle_.get(), reinterpret_cast<unsigned char*>(chunk_.data()) + filled,
                               wantBytes - filled, &done);
    filled += done;
    if (rc == MPG123_NEW_FORMAT || (rc == MPG123_OK && done > 0)) continue;
    if (rc != MPG123_OK || done == 0) break;
  }
  chunkStart_ = frame;
  chunkFrames_ = static_cast<std::int64_t>(filled / sizeof(float)) / ch;
  decoderPos_ = frame + chunkFrames_;
  return chunkFrames_ > 0;
}

std::int64_t Mp3Reader::Read(std::int64_t frame, std::span<float> out) {
  const int ch = data_->channels();
  const std::int64_t want = static_cast<std::int64_t>(out.size()) / ch;
  const std::int64_t end = std::min(frame + want, data_->frames());
  std::int64_t at = std::max<std::int64_t>(frame, 0);
  std::int64_t got = 0;
  std::fill(out.begin(), out.end(), 0.0f);
  while (at < end) {
    if (at < chunkStart_ || at >= chunkStart_ + chunkFrames_) {
      // Fill continues from the decoder's place when the read follows on, else seeks.
      if (!Fill(at)) break;
      if (at < chunkStart_ || at >= chunkStart_ + chunkFrames_) break;
    }
    const std::int64_t n = std::min(end - at, chunkStart_ + chunkFrames_ - at);
    std::copy_n(chunk_.data() + (at - chunkStart_) * ch, n * ch, out.data() + (at - frame) * ch);
    at += n;
    got += n;
  }
  return got;
}

}  // namespace

Result<std::shared_ptr<const ClipData>> DecodeMp3(std::vector<std::uint8_t> bytes) {
  auto data = std::make_shared<Mp3ClipData>();
  data->bytes_ = std::move(bytes);
  data->bytes_.shrink_to_fit();
  MemoryStream stream{&data->bytes_};
  std::string why;
  Handle h = OpenHandle(&stream, &why);
  if (!h) return Fail(why);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK)
    return Fail(std::string("not an MP3 file: ") + mpg123_strerror(h.get()));
  // The scan reads every frame header: an exact length and a complete seek index.
  if (mpg123_scan(h.get()) != MPG123_OK) return Fail(std::string("unreadable MP3 file: ") + mpg123_strerror(h.get()));
  const off_t length = mpg123_length(h.get());
  if (length <= 0 || channels < 1 || channels > 2 || rate < kMinClipFrequency || rate > kMaxClipFrequency)
    return Fail("MP3 file without audio");
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  if (mpg123_index(h.get(), &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0) {
    data->index_.assign(offsets, offsets + fill);
    data->indexStep_ = step;
  }
  data->frames_ = length;
  data->channels_ = channels;
  data->frequency_ = static_cast<int>(rate);
  return std::shared_ptr<const ClipData>(std::move(data));
}

}  // namespace engine::detail
