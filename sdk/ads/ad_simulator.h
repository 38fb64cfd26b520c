// SPDX-License-Identifier: MIT
// The simulator behind both ad networks: draws fill, load delays and the
// viewer's action from its settings with a seeded RNG, and plays one
// full-screen ad at a time on the ad card (its countdown, its close button).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "engine/render/painter.h"
#include "sdk/ads/ad_simulator_settings.h"
#include "sdk/common/call_queue.h"

namespace kelvora::sdk {

// A full-screen ad handed to the simulator by a network. Every handler runs
// on the main thread in a frame after Play; exactly one of onFailed and
// onClosed ends the ad.
struct FullScreenAd {
  std::string network;  // shown on the card
  AdFormat format = AdFormat::Interstitial;
  std::function<void()> onOpened;     // the card is on screen
  std::function<void()> onCompleted;  // the countdown ran out: a video counts as watched
  std::function<void(bool completed)> onClosed;  // the card went away
  std::function<void()> onFailed;     // the ad broke before it was seen (no card)
};

// Where the card's parts are, in screen pixels (bottom-left origin).
struct AdCardLayout {
  engine::Rect panel;
  engine::Rect header;  // the band for the network's name
  engine::Rect countdownTrack;
  engine::Vector2 countdownCentre;  // the pie with the seconds left, by the close button
  float countdownRadius = 0;
  engine::Vector2 closeCentre;
  float closeRadius = 0;
  engine::Rect banner;  // the banner strip at the bottom of the screen
  static AdCardLayout For(int width, int height);
  bool HitsClose(engine::Vector2 p) const;
};

class AdSimulator {
 public:
  AdSimulator(const engine::TimeState& time, AdSimulatorSettings settings);

  const AdSimulatorSettings& settings() const { return settings_; }
  // Applies to loads and shows that start afterwards; a new seed restarts the RNG.
  void SetSettings(const AdSimulatorSettings& settings);
  // Overrides from a JSON object (see AdSimulatorSettings::FromJson); unchanged when they fail.
  engine::Status ApplyJson(const nlohmann::json& json);

  bool DrawFill(AdFormat format);
  double DrawLoadDelay();
  ViewerAction DrawViewerAction();

  CallQueue& calls() { return calls_; }

  // Opens `ad` on a later frame. False (and nothing happens) while another
  // full-screen ad is on screen or about to open.
  bool Play(FullScreenAd ad);
  bool fullScreenBusy() const { return busy_; }

  struct CardView {
    std::string network;
    AdFormat format;
    double remaining;  // seconds of countdown left
    double length;
    bool completed;
  };
  // The card on screen, if any.
  std::optional<CardView> card() const;
  // The player pressed the close button or the back key: the card closes now
  // (completed only if its countdown has run out).
  void PressClose();

  // Runs the due deliveries; called once per frame.
  void Update() { calls_.RunDue(); }

  // Draws the card on screen, if any.
  void DrawCard(engine::Painter& painter) const;
  // Draws a banner strip of `network` at the bottom of the screen.
  static void DrawBanner(engine::Painter& painter, const std::string& network);

 private:
  void Open(std::uint64_t generation, ViewerAction action);
  void Complete(std::uint64_t generation, ViewerAction action);
  void Close(std::uint64_t generation);

  const engine::TimeState& time_;
  AdSimulatorSettings settings_;
  std::mt19937_64 rng_;
  CallQueue calls_;
  bool busy_ = false;
  std::uint64_t generation_ = 0;
  struct Showing {
    FullScreenAd ad;
    double openedAt = 0;
    double length = 0;
    bool completed = false;
  };
  std::optional<FullScreenAd> opening_;
  std::optional<Showing> showing_;
};

}  // namespace kelvora::sdk
