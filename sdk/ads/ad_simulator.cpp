// SPDX-License-Identifier: MIT
// The ad simulator: random draws, the full-screen ad's life on the card, and
// the card and banner (with their labels) drawn with the engine's painter.
#include "sdk/ads/ad_simulator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/debug.h"
#include "engine/ui/overlay_text.h"

namespace kelvora::sdk {
namespace {

// A viewer who closes early does so after this share of the countdown.
constexpr double kCloseEarlyShare = 0.4;

engine::Color NetworkColour(const std::string& network) {
  // Network B's name ends in "B"; everything else takes A's colour.
  if (!network.empty() && network.back() == 'B') return engine::Color::FromRGBA8(0x8a, 0x3f, 0xd1);
  return engine::Color::FromRGBA8(0x2e, 0x6b, 0xe6);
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

// Dark text on light parts; the gold of the badges and the coin.
const engine::Color kInk(0.1f, 0.1f, 0.12f);
const engine::Color kBadgeColour = engine::Color::FromRGBA8(0xf5, 0xc5, 0x18);

engine::OverlayTextStyle Style(float size, engine::TextAnchor alignment, engine::Color colour,
                               engine::FontStyle font = engine::FontStyle::Normal) {
  engine::OverlayTextStyle style;
  style.pixelSize = size;
  style.alignment = alignment;
  style.color = colour;
  style.fontStyle = font;
  return style;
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
  l.countdownCentre = {l.closeCentre.x - 110 * s, l.closeCentre.y};
  l.countdownRadius = 34 * s;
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

engine::Status AdSimulator::ApplyJson(const nlohmann::json& json) {
  auto s = AdSimulatorSettings::FromJson(json, settings_);
  if (!s) return s.error();
  SetSettings(*s);
  return engine::OkStatus();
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
  const bool rewarded = view->format == AdFormat::RewardedVideo;
  engine::OverlayText& text = engine::OverlayText::Get();

  p.FillRect({0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())},
             engine::Color(0.03f, 0.03f, 0.05f, 0.94f));
  p.FillRoundedRect(l.panel, 28 * s, engine::Color(0.12f, 0.13f, 0.17f));
  // Header band in the network's colour with its name and the "Ad" badge.
  p.PushClip(l.header);
  p.FillRoundedRect({l.panel.x, l.header.y - 40 * s, l.panel.width, l.header.height + 40 * s}, 28 * s, accent);
  p.PopClip();
  const float pad = 32 * s;
  const engine::Rect badge{l.header.xMax() - pad - 64 * s, l.header.y + (l.header.height - 40 * s) / 2, 64 * s,
                           40 * s};
  p.FillRoundedRect(badge, 8 * s, kBadgeColour);
  text.Draw(p, "Ad", badge, Style(26 * s, engine::TextAnchor::MiddleCenter, kInk, engine::FontStyle::Bold));
  text.Draw(p, view->network, {l.header.x + pad, l.header.y, badge.x - l.header.x - 2 * pad, l.header.height},
            Style(44 * s, engine::TextAnchor::MiddleLeft, engine::Color::white(), engine::FontStyle::Bold));
  // The "creative": a play symbol, with a gold coin for a rewarded video, and what it is.
  const engine::Vector2 centre{l.panel.x + l.panel.width / 2, l.panel.y + l.panel.height * 0.6f};
  p.FillCircle(centre, 110 * s, accent.WithAlpha(0.35f));
  FillTriangle(p, {centre.x - 40 * s, centre.y - 55 * s}, {centre.x - 40 * s, centre.y + 55 * s},
               {centre.x + 60 * s, centre.y}, engine::Color::white());
  if (rewarded) {
    const engine::Vector2 coin{l.panel.x + l.panel.width - 80 * s, l.header.y - 70 * s};
    p.FillCircle(coin, 36 * s, kBadgeColour);
    p.FillCircle(coin, 24 * s, engine::Color::FromRGBA8(0xe0, 0xa0, 0x10));
  }
  const engine::Rect captionRow{l.panel.x + pad, centre.y - 176 * s, l.panel.width - 2 * pad, 60 * s};
  text.Draw(p, rewarded ? "Rewarded video" : "Advertisement", captionRow,
            Style(46 * s, engine::TextAnchor::MiddleCenter, engine::Color::white(), engine::FontStyle::Bold));
  text.Draw(p, rewarded ? "Watch to the end to get your reward" : "A word from our sponsor",
            {captionRow.x, captionRow.y - 50 * s, captionRow.width, 44 * s},
            Style(28 * s, engine::TextAnchor::MiddleCenter, engine::Color(0.75f, 0.77f, 0.82f)));

  // Countdown: the seconds left in words above a draining bar, and in a pie by the close button.
  const int seconds = static_cast<int>(std::ceil(view->remaining - 1e-6));
  const float share = static_cast<float>(view->length > 0 ? view->remaining / view->length : 0);
  std::string status;
  if (view->completed) {
    status = rewarded ? "Reward earned - you can close the ad" : "You can close the ad";
  } else {
    status = (rewarded ? "Reward in " : "Ad ends in ") + std::to_string(seconds) + " s";
  }
  text.Draw(p, status,
            {l.countdownTrack.x, l.countdownTrack.yMax() + 12 * s, l.countdownTrack.width, 44 * s},
            Style(30 * s, engine::TextAnchor::MiddleLeft, engine::Color(0.85f, 0.86f, 0.9f)));
  p.FillRoundedRect(l.countdownTrack, l.countdownTrack.height / 2, engine::Color(1, 1, 1, 0.15f));
  if (share > 0) {
    engine::Rect fill = l.countdownTrack;
    fill.width *= share;
    p.FillRoundedRect(fill, fill.height / 2, accent);
  }
  const engine::Vector2 pie = l.countdownCentre;
  const float pieRadius = l.countdownRadius;
  p.FillCircle(pie, pieRadius, engine::Color(1, 1, 1, 0.15f));
  FillPie(p, pie, pieRadius, share, accent);
  if (!view->completed) {
    p.FillCircle(pie, pieRadius * 0.72f, engine::Color(0.12f, 0.13f, 0.17f));
    text.Draw(p, std::to_string(seconds), {pie.x - pieRadius, pie.y - pieRadius, 2 * pieRadius, 2 * pieRadius},
              Style(30 * s, engine::TextAnchor::MiddleCenter, engine::Color::white(), engine::FontStyle::Bold));
  }
  // Close button: bright once the ad has run out.
  const engine::Color button = view->completed ? engine::Color::white() : engine::Color(0.7f, 0.7f, 0.72f);
  p.FillCircle(l.closeCentre, l.closeRadius, button);
  const float r = l.closeRadius;
  text.Draw(p, "\u2715", {l.closeCentre.x - r, l.closeCentre.y - r, 2 * r, 2 * r},
            Style(40 * s, engine::TextAnchor::MiddleCenter, kInk, engine::FontStyle::Bold));
  text.Draw(p, "Close", {l.closeCentre.x - 2 * r, l.closeCentre.y - r - 36 * s, 4 * r, 30 * s},
            Style(24 * s, engine::TextAnchor::MiddleCenter, button));
}

void AdSimulator::DrawBanner(engine::Painter& p, const std::string& network) {
  const AdCardLayout l = AdCardLayout::For(p.width(), p.height());
  const float s = l.closeRadius / 38.0f;
  const engine::Color accent = NetworkColour(network);
  engine::OverlayText& text = engine::OverlayText::Get();
  p.FillRect({0, 0, static_cast<float>(p.width()), l.banner.height}, engine::Color(0.08f, 0.08f, 0.1f));
  p.FillRect(l.banner, engine::Color(0.96f, 0.96f, 0.97f));
  // Icon, the advertiser's two lines and a call-to-action button.
  const float pad = 14 * s;
  const engine::Rect icon{l.banner.x + pad, l.banner.y + pad, l.banner.height - 2 * pad, l.banner.height - 2 * pad};
  p.FillRoundedRect(icon, 12 * s, accent);
  FillTriangle(p, {icon.x + icon.width * 0.36f, icon.y + icon.height * 0.25f},
               {icon.x + icon.width * 0.36f, icon.y + icon.height * 0.75f},
               {icon.x + icon.width * 0.72f, icon.y + icon.height * 0.5f}, engine::Color::white());
  const engine::Rect cta{l.banner.xMax() - 150 * s, l.banner.y + 25 * s, 130 * s, l.banner.height - 50 * s};
  p.FillRoundedRect(cta, 25 * s, accent);
  text.Draw(p, "OPEN", cta, Style(26 * s, engine::TextAnchor::MiddleCenter, engine::Color::white(),
                                  engine::FontStyle::Bold));
  const float tx = icon.xMax() + pad;
  const float tw = cta.x - pad - tx;
  text.Draw(p, network + " test banner", {tx, l.banner.y + l.banner.height * 0.5f, tw, l.banner.height * 0.42f},
            Style(30 * s, engine::TextAnchor::LowerLeft, kInk, engine::FontStyle::Bold));
  text.Draw(p, "Tap to learn more", {tx, l.banner.y + l.banner.height * 0.1f, tw, l.banner.height * 0.38f},
            Style(24 * s, engine::TextAnchor::UpperLeft, engine::Color(0.4f, 0.4f, 0.45f)));
  // The "Ad" badge in the corner.
  const engine::Rect badge{l.banner.x, l.banner.yMax() - 24 * s, 40 * s, 24 * s};
  p.FillRect(badge, kBadgeColour);
  text.Draw(p, "Ad", badge, Style(18 * s, engine::TextAnchor::MiddleCenter, kInk, engine::FontStyle::Bold));
}

}  // namespace kelvora::sdk
