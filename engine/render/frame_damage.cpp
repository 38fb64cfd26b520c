// SPDX-License-Identifier: MIT
// Comparing two recorded frames: a draw kept from the frame before leaves its pixels as they were,
// every other draw, old or new, marks its pixels to be drawn again.
#include "engine/render/detail/frame_damage.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace engine::detail {

bool Overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

std::optional<PixelRect> Intersect(const PixelRect& a, const PixelRect& b) {
  if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) return std::nullopt;
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

std::int64_t Area(const PixelRect& r) { return static_cast<std::int64_t>(r.w) * r.h; }

namespace {

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A small set of rectangles covering everything added: one that meets or
// nearly meets another is merged with it (drawing a little more beats
// replaying the same commands for many slivers), and past a handful the set
// becomes its bounding box.
class RectSet {
 public:
  void Add(PixelRect r) {
    if (r.w <= 0 || r.h <= 0) return;
    for (;;) {
      bool merged = false;
      for (std::size_t i = 0; i < rects_.size(); ++i) {
        const PixelRect grown{rects_[i].x - kNear, rects_[i].y - kNear, rects_[i].w + 2 * kNear,
                             rects_[i].h + 2 * kNear};
        if (!Overlaps(grown, r)) continue;
        r = Union(r, rects_[i]);
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
      if (!merged) break;
    }
    rects_.push_back(r);
    if (rects_.size() > kMaxRects) {
      PixelRect all = rects_[0];
      for (const PixelRect& x : rects_) all = Union(all, x);
      rects_.assign(1, all);
    }
  }
  // Grows the set to hold `r` whole where it already holds part of it; true when it grew.
  bool Absorb(const PixelRect& r) {
    bool partly = false;
    for (const PixelRect& x : rects_) {
      if (Contains(x, r)) return false;
      partly = partly || Overlaps(x, r);
    }
    if (partly) Add(r);
    return partly;
  }
  std::vector<PixelRect>& rects() { return rects_; }

 private:
  static constexpr int kNear = 8;
  static constexpr std::size_t kMaxRects = 24;
  std::vector<PixelRect> rects_;
};

class Hasher {
 public:
  void Add(std::uint64_t v) {
    h_ ^= v;
    h_ *= 0x100000001b3ull;
    h_ ^= h_ >> 29;
  }
  void Add(float f) { Add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f))); }
  void Add(const Color& c) {
    Add(c.r), Add(c.g), Add(c.b), Add(c.a);
  }
  std::uint64_t value() const { return h_ ^ (h_ >> 31); }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

bool SameVertex(const Vertex2D& a, const Vertex2D& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y && a.color == b.color &&
         a.uv.x == b.uv.x && a.uv.y == b.uv.y;
}

// Pairs (index in `a`, index in `b`) of a longest common subsequence of two
// hash sequences, in order (Myers' difference algorithm); null when they
// differ in more than `maxEdits` insertions and deletions.
std::optional<std::vector<std::pair<int, int>>> CommonSubsequence(const std::vector<std::uint64_t>& a,
                                                                  const std::vector<std::uint64_t>& b,
                                                                  int maxEdits) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int limit = std::min(maxEdits, n + m);
  std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
  const int off = limit + 1;
  std::vector<std::vector<int>> trace;  // trace[d][k + d]: furthest x on diagonal k after d edits
  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.emplace_back(v.begin() + off - d, v.begin() + off + d + 1);
  }
  if (found < 0) return std::nullopt;
  std::vector<std::pair<int, int>> pairs;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[static_cast<std::size_t>(d - 1)];
    auto at = [&](int k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
    const int k = x - y;
    const int prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const int prevX = at(prevK), prevY = prevX - prevK;
    while (x > prevX && y > prevY) pairs.emplace_back(--x, --y);
    x = prevX, y = prevY;
  }
  while (x > 0 && y > 0) pairs.emplace_back(--x, --y);
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

// Pairs (index in `a`, index in `b`) of equal hashes, increasing in both:
// each element of `b` takes the first equal one of `a` after the last taken.
std::vector<std::pair<int, int>> OrderedMatches(const std::vector<std::uint64_t>& a,
                                                const std::vector<std::uint64_t>& b) {
  std::vector<std::pair<std::uint64_t, int>> sorted;
  sorted.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) sorted.emplace_back(a[i], static_cast<int>(i));
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<int, int>> pairs;
  int last = -1;
  for (std::size_t j = 0; j < b.size(); ++j) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(b[j], last + 1));
    if (it == sorted.end() || it->first != b[j]) continue;
    last = it->second;
    pairs.emplace_back(last, static_cast<int>(j));
  }
  return pairs;
}

}  // namespace

void RecordedFrame::Clear(Color color, PixelRect bounds) {
  clear();
  DrawCommand command;
  command.kind = DrawCommand::Kind::Clear;
  command.clipExact = true;
  command.bounds = bounds;
  command.color = color;
  Hasher h;
  h.Add(std::uint64_t{1});
  h.Add(color);
  command.hash = h.value();
  commands.push_back(command);
}

void RecordedFrame::Add(DrawCommand c, const Vertex2D* vertexData, int vertexCount, const int* indexData,
                        int indexCount) {
  c.firstVertex = static_cast<int>(vertices.size());
  c.vertexCount = vertexCount;
  vertices.insert(vertices.end(), vertexData, vertexData + vertexCount);
  c.firstIndex = static_cast<int>(indices.size());
  c.indexCount = indexData ? indexCount : 0;
  if (indexData) indices.insert(indices.end(), indexData, indexData + indexCount);
  Hasher h;
  h.Add(std::uint64_t{2});
  h.Add(static_cast<std::uint64_t>(c.blend));
  h.Add(static_cast<std::uint64_t>(c.clipped));
  if (c.clipped) {
    h.Add((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.clip.x)) << 32) |
          static_cast<std::uint32_t>(c.clip.y));
    h.Add((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.clip.w)) << 32) |
          static_cast<std::uint32_t>(c.clip.h));
  }
  h.Add(reinterpret_cast<std::uintptr_t>(c.store));
  h.Add((static_cast<std::uint64_t>(c.textureId) << 32) ^ c.textureVersion);
  h.Add((static_cast<std::uint64_t>(c.vertexCount) << 32) | static_cast<std::uint32_t>(c.indexCount));
  for (int i = 0; i < vertexCount; ++i) {
    const Vertex2D& v = vertexData[i];
    h.Add(v.position.x), h.Add(v.position.y), h.Add(v.color), h.Add(v.uv.x), h.Add(v.uv.y);
  }
  for (int i = 0; i < c.indexCount; ++i) h.Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(indexData[i])));
  c.hash = h.value();
  commands.push_back(c);
}

bool SameCommand(const RecordedFrame& fa, const DrawCommand& a, const RecordedFrame& fb, const DrawCommand& b) {
  if (a.hash != b.hash || a.kind != b.kind || a.blend != b.blend || a.clipped != b.clipped ||
      (a.clipped && a.clip != b.clip) || a.bounds != b.bounds || a.color != b.color ||
      a.store != b.store || a.textureId != b.textureId || a.textureVersion != b.textureVersion ||
      a.vertexCount != b.vertexCount || a.indexCount != b.indexCount)
    return false;
  for (int i = 0; i < a.vertexCount; ++i) {
    if (!SameVertex(fa.vertices[static_cast<std::size_t>(a.firstVertex + i)],
                    fb.vertices[static_cast<std::size_t>(b.firstVertex + i)]))
      return false;
  }
  for (int i = 0; i < a.indexCount; ++i) {
    const int ia = fa.indices[static_cast<std::size_t>(a.firstIndex + i)];
    if (ia != fb.indices[static_cast<std::size_t>(b.firstIndex + i)]) return false;
  }
  return true;
}

std::optional<std::vector<PixelRect>> FrameDamage(const RecordedFrame& previous, const RecordedFrame& frame, int width,
                                                  int height) {
  // A pixel ends up as it was when the draws that can touch it are the same
  // draws in the same order as last frame. Draws common to both frames, in
  // order, are found with a sequence difference; every other draw, old or
  // new, marks its pixels to be drawn again.
  const auto& before = previous.commands;
  const auto& now = frame.commands;
  if (before.empty() || now.empty() || before[0].kind != DrawCommand::Kind::Clear ||
      now[0].kind != DrawCommand::Kind::Clear)
    return std::nullopt;
  const int n = static_cast<int>(before.size()), m = static_cast<int>(now.size());
  std::vector<char> keptBefore(static_cast<std::size_t>(n), 0), keptNow(static_cast<std::size_t>(m), 0);
  auto same = [&](int i, int j) {
    return SameCommand(previous, before[static_cast<std::size_t>(i)], frame, now[static_cast<std::size_t>(j)]);
  };
  int head = 0;
  while (head < n && head < m && same(head, head)) {
    keptBefore[static_cast<std::size_t>(head)] = keptNow[static_cast<std::size_t>(head)] = 1;
    ++head;
  }
  int tail = 0;
  while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail)) {
    keptBefore[static_cast<std::size_t>(n - 1 - tail)] = keptNow[static_cast<std::size_t>(m - 1 - tail)] = 1;
    ++tail;
  }
  if (head + tail < n || head + tail < m) {
    std::vector<std::uint64_t> a, b;
    for (int i = head; i < n - tail; ++i) a.push_back(before[static_cast<std::size_t>(i)].hash);
    for (int j = head; j < m - tail; ++j) b.push_back(now[static_cast<std::size_t>(j)].hash);
    // Small changes get the fewest edits; a large one (a whole panel moving)
    // keeps the draws that stayed, found in order, which is nearly as good.
    constexpr int kMaxEdits = 256;
    auto pairs = CommonSubsequence(a, b, kMaxEdits);
    if (!pairs) pairs = OrderedMatches(a, b);
    for (auto [i, j] : *pairs) {
      // Equal hashes are checked in full, so a collision only costs a redraw.
      if (!same(head + i, head + j)) continue;
      keptBefore[static_cast<std::size_t>(head + i)] = keptNow[static_cast<std::size_t>(head + j)] = 1;
    }
  }
  RectSet damage;
  for (int i = 0; i < n; ++i)
    if (!keptBefore[static_cast<std::size_t>(i)]) damage.Add(before[static_cast<std::size_t>(i)].bounds);
  for (int j = 0; j < m; ++j)
    if (!keptNow[static_cast<std::size_t>(j)]) damage.Add(now[static_cast<std::size_t>(j)].bounds);
  // Draws that sample differently when clipped are drawn whole or not at all.
  bool settled = false;
  for (int pass = 0; pass < 8 && !settled; ++pass) {
    settled = true;
    for (const DrawCommand& c : now) {
      if (!c.clipExact && damage.Absorb(c.bounds)) settled = false;
    }
  }
  if (!settled) return std::nullopt;
  std::int64_t area = 0;
  for (const PixelRect& r : damage.rects()) area += Area(r);
  // Past about half the frame, one pass over everything is cheaper.
  if (area * 2 > static_cast<std::int64_t>(width) * height) return std::nullopt;
  return std::move(damage.rects());
}

}  // namespace engine::detail
