// SPDX-License-Identifier: MIT
// The ad simulator: random draws, the full-screen ad's life on the card, and
// the card and banner drawn with the engine's painter.
#include "sdk/ads/ad_simulator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/debug.h"

namespace kelvora::sdk {
namespace {

// A viewer who closes early does so after this share of the countdown.
constexpr double kCloseEarlyShare = 0.4;

engine::Color NetworkColour(const std::string& network) {
  // Network B's name ends in "B"; everything else takes A's colour.
  if (!network.empty() && network.back() == 'B') return engine::Color::FromRGBA8(0x8a, 0x3f, 0xd1);
  return engine::Color::FromRGBA8(0x2e, 0x6b, 0xe6);
}

void FillQuad(engine::Painter& p, engine::Vector2 a, engine::Vector2 b, engine::Vector2 c, engine::Vector2 d,
              engine::Color colour) {
  const engine::Vertex2D v[4] = {{a, colour, {}}, {b, colour, {}}, {c, colour, {}}, {d, colour, {}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  p.DrawTriangles(v, idx);
}

// A bar from `from` to `to` of the given thickness.
void FillBar(engine::Painter& p, engine::Vector2 from, engine::Vector2 to, float thickness, engine::Color colour) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0) return;
  const float nx = -dy / len * thickness / 2, ny = dx / len * thickness / 2;
  FillQuad(p, {from.x + nx, from.y + ny}, {to.x + nx, to.y + ny}, {to.x - nx, to.y - ny}, {from.x - nx, from.y - ny},
           colour);
}

// A pie of `share` (0..1) of a circle, clockwise from twelve o'clock.
void FillPie(engine::Painter& p, engine::Vector2 centre, float radius, float share, engine::Color colour) {
  share = std::clamp(share, 0.0f, 1.0f);
  if (share <= 0) return;
  const int segments = std::max(3, static_cast<int>(64 * share));
  std::vector<engine::Vertex2D> v;
  std::vector<int> idx;
  v.push_back({centre, colour, {}});
  for (int i = 0; i <= segments; ++i) {
    const float a = static_cast<float>(M_PI / 2 - 2 * M_PI * share * i / segments);
    v.push_back({{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}, colour, {}});
    if (i > 0) idx.insert(idx.end(), {0, i, i + 1});
  }
  p.DrawTriangles(v, idx);
}

void FillTriangle(engine::Painter& p, engine::Vector2 a, engine::Vector2 b, engine::Vector2 c, engine::Color colour) {
  const engine::Vertex2D v[3] = {{a, colour, {}}, {b, colour, {}}, {c, colour, {}}};
  p.DrawTriangles(v);
}

}  // namespace

AdCardLayout AdCardLayout::For(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float s = std::min(w / 720.0f, h / 1280.0f);
  AdCardLayout l;
  const float pw = w * 0.84f, ph = std::min(h * 0.5f, pw * 1.3f);
  l.panel = {(w - pw) / 2, (h - ph) / 2, pw, ph};
  l.header = {l.panel.x, l.panel.yMax() - 110 * s, pw, 110 * s};
  l.countdownTrack = {l.panel.x + 40 * s, l.panel.y + 40 * s, pw - 80 * s, 18 * s};
  l.closeRadius = 38 * s;
  l.closeCentre = {w - 70 * s, h - 70 * s};
  // The standard 320 x 50 banner at two pixels per unit on a 720-wide screen.
  const float bw = std::min(w, 640 * s), bh = 100 * s;
  l.banner = {(w - bw) / 2, 0, bw, bh};
  return l;
}

bool AdCardLayout::HitsClose(engine::Vector2 p) const {
  // A finger is wider than the drawn button: allow a margin around it.
  const float r = closeRadius * 1.4f;
  const float dx = p.x - closeCentre.x, dy = p.y - closeCentre.y;
  return dx * dx + dy * dy <= r * r;
}

AdSimulator::AdSimulator(const engine::TimeState& time, AdSimulatorSettings settings)
    : time_(time), settings_(settings), rng_(settings.seed), calls_(time) {}

void AdSimulator::SetSettings(const AdSimulatorSettings& settings) {
  if (settings.seed != settings_.seed) rng_.seed(settings.seed);
  settings_ = settings;
}

std::string AdSimulator::ApplyJson(const nlohmann::json& json) {
  std::string error;
  auto s = AdSimulatorSettings::FromJson(json, &error, settings_);
  if (!s) return error;
  SetSettings(*s);
  return {};
}

bool AdSimulator::DrawFill(AdFormat format) {
  const double fill = settings_.Fill(format);
  if (fill >= 1) return true;
  if (fill <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(rng_) < fill;
}

double AdSimulator::DrawLoadDelay() {
  if (settings_.loadDelayMax <= settings_.loadDelayMin) return settings_.loadDelayMin;
  return std::uniform_real_distribution<double>(settings_.loadDelayMin, settings_.loadDelayMax)(rng_);
}

ViewerAction AdSimulator::DrawViewerAction() {
  const double total = settings_.watchWeight + settings_.closeEarlyWeight + settings_.failWeight;
  const double r = std::uniform_real_distribution<double>(0, total)(rng_);
  if (r < settings_.watchWeight) return ViewerAction::WatchToEnd;
  if (r < settings_.watchWeight + settings_.closeEarlyWeight) return ViewerAction::CloseEarly;
  // Rounding can land past the last bucket; never pick an action of weight 0.
  if (settings_.failWeight > 0) return ViewerAction::FailToPlay;
  return settings_.closeEarlyWeight > 0 ? ViewerAction::CloseEarly : ViewerAction::WatchToEnd;
}

bool AdSimulator::Play(FullScreenAd ad) {
  if (busy_) {
    engine::Debug::LogWarning(ad.network + ": another ad is on screen; this one is not shown");
    return false;
  }
  busy_ = true;
  const std::uint64_t generation = ++generation_;
  // Drawn now so the sequence of draws does not depend on frame timing.
  const ViewerAction action = DrawViewerAction();
  opening_ = std::move(ad);
  calls_.After(0, [this, generation, action] { Open(generation, action); });
  return true;
}

void AdSimulator::Open(std::uint64_t generation, ViewerAction action) {
  if (generation != generation_ || !opening_) return;
  FullScreenAd ad = std::move(*opening_);
  opening_.reset();
  // A player-driven card never fails by itself.
  if (settings_.simulatedViewer && action == ViewerAction::FailToPlay) {
    busy_ = false;
    ++generation_;
    engine::Debug::LogWarning(ad.network + ": the ad failed to play");
    if (ad.onFailed) ad.onFailed();
    return;
  }
  const double length = settings_.adLength;
  showing_ = Showing{std::move(ad), time_.unscaledTime, length, false};
  calls_.After(length, [this, generation, action] { Complete(generation, action); });
  if (settings_.simulatedViewer && action == ViewerAction::CloseEarly) {
    calls_.After(length * kCloseEarlyShare, [this, generation] { Close(generation); });
  }
  if (showing_->ad.onOpened) {
    auto opened = showing_->ad.onOpened;
    opened();
  }
}

void AdSimulator::Complete(std::uint64_t generation, ViewerAction action) {
  if (generation != generation_ || !showing_ || showing_->completed) return;
  showing_->completed = true;
  if (settings_.simulatedViewer && action == ViewerAction::WatchToEnd) {
    calls_.After(settings_.closeDelay, [this, generation] { Close(generation); });
  }
  if (showing_->ad.onCompleted) {
    auto completed = showing_->ad.onCompleted;
    completed();
  }
}

void AdSimulator::Close(std::uint64_t generation) {
  if (generation != generation_ || !showing_) return;
  Showing done = std::move(*showing_);
  showing_.reset();
  busy_ = false;
  ++generation_;  // drops the deliveries still scheduled for this ad
  if (done.ad.onClosed) done.ad.onClosed(done.completed);
}

void AdSimulator::PressClose() {
  if (showing_) Close(generation_);
}

std::optional<AdSimulator::CardView> AdSimulator::card() const {
  if (!showing_) return std::nullopt;
  const double elapsed = time_.unscaledTime - showing_->openedAt;
  const double remaining = showing_->completed ? 0 : std::max(0.0, showing_->length - elapsed);
  return CardView{showing_->ad.network, showing_->ad.format, remaining, showing_->length, showing_->completed};
}

void AdSimulator::DrawCard(engine::Painter& p) const {
  const auto view = card();
  if (!view) return;
  const AdCardLayout l = AdCardLayout::For(p.width(), p.height());
  const float s = l.closeRadius / 38.0f;
  const engine::Color accent = NetworkColour(view->network);

  p.FillRect({0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())},
             engine::Color(0.03f, 0.03f, 0.05f, 0.94f));
  p.FillRoundedRect(l.panel, 28 * s, engine::Color(0.12f, 0.13f, 0.17f));
  // Header band in the network's colour (where its name goes).
  p.PushClip(l.header);
  p.FillRoundedRect({l.panel.x, l.header.y - 40 * s, l.panel.width, l.header.height + 40 * s}, 28 * s, accent);
  p.PopClip();
  // The "creative": a play symbol, with a gold coin for a rewarded video.
  const engine::Vector2 centre{l.panel.x + l.panel.width / 2, l.panel.y + l.panel.height * 0.48f};
  p.FillCircle(centre, 120 * s, accent.WithAlpha(0.35f));
  FillTriangle(p, {centre.x - 40 * s, centre.y - 55 * s}, {centre.x - 40 * s, centre.y + 55 * s},
               {centre.x + 60 * s, centre.y}, engine::Color::white());
  if (view->format == AdFormat::RewardedVideo) {
    const engine::Vector2 coin{l.panel.x + l.panel.width - 80 * s, l.header.y - 70 * s};
    p.FillCircle(coin, 36 * s, engine::Color::FromRGBA8(0xf5, 0xc5, 0x18));
    p.FillCircle(coin, 24 * s, engine::Color::FromRGBA8(0xe0, 0xa0, 0x10));
  }
  // Countdown: a draining bar and a pie by the close button.
  const float share = static_cast<float>(view->length > 0 ? view->remaining / view->length : 0);
  p.FillRoundedRect(l.countdownTrack, l.countdownTrack.height / 2, engine::Color(1, 1, 1, 0.15f));
  if (share > 0) {
    engine::Rect fill = l.countdownTrack;
    fill.width *= share;
    p.FillRoundedRect(fill, fill.height / 2, accent);
  }
  const engine::Vector2 pie{l.closeCentre.x - 110 * s, l.closeCentre.y};
  p.FillCircle(pie, 30 * s, engine::Color(1, 1, 1, 0.15f));
  FillPie(p, pie, 30 * s, share, engine::Color(1, 1, 1, 0.8f));
  // Close button: bright once the ad has run out.
  const engine::Color button = view->completed ? engine::Color::white() : engine::Color(0.7f, 0.7f, 0.72f);
  p.FillCircle(l.closeCentre, l.closeRadius, button);
  const float arm = l.closeRadius * 0.45f;
  const engine::Color cross(0.1f, 0.1f, 0.12f);
  FillBar(p, {l.closeCentre.x - arm, l.closeCentre.y - arm}, {l.closeCentre.x + arm, l.closeCentre.y + arm}, 7 * s,
          cross);
  FillBar(p, {l.closeCentre.x - arm, l.closeCentre.y + arm}, {l.closeCentre.x + arm, l.closeCentre.y - arm}, 7 * s,
          cross);
}

void AdSimulator::DrawBanner(engine::Painter& p, const std::string& network) {
  const AdCardLayout l = AdCardLayout::For(p.width(), p.height());
  const float s = l.closeRadius / 38.0f;
  const engine::Color accent = NetworkColour(network);
  p.FillRect({0, 0, static_cast<float>(p.width()), l.banner.height}, engine::Color(0.08f, 0.08f, 0.1f));
  p.FillRect(l.banner, engine::Color(0.96f, 0.96f, 0.97f));
  // Icon, two lines of "text" and a call-to-action button.
  const float pad = 14 * s;
  p.FillRoundedRect({l.banner.x + pad, l.banner.y + pad, l.banner.height - 2 * pad, l.banner.height - 2 * pad},
                    12 * s, accent);
  const float tx = l.banner.x + l.banner.height + pad;
  p.FillRoundedRect({tx, l.banner.y + l.banner.height * 0.58f, l.banner.width * 0.42f, 16 * s}, 8 * s,
                    engine::Color(0.3f, 0.3f, 0.35f));
  p.FillRoundedRect({tx, l.banner.y + l.banner.height * 0.28f, l.banner.width * 0.3f, 12 * s}, 6 * s,
                    engine::Color(0.6f, 0.6f, 0.65f));
  p.FillRoundedRect({l.banner.xMax() - 150 * s, l.banner.y + 25 * s, 130 * s, l.banner.height - 50 * s}, 25 * s,
                    accent);
  // The "Ad" badge in the corner.
  p.FillRect({l.banner.x, l.banner.yMax() - 22 * s, 34 * s, 22 * s}, engine::Color::FromRGBA8(0xf5, 0xc5, 0x18));
}

}  // namespace kelvora::sdk
