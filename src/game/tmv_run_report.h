// SPDX-License-Identifier: MIT
// TMVRunReport: a record of one run for tools and checks — song, state, score, stars,
// revivals and, per ball, its beat, when it reached the ring's height on the audio clock, the
// error against the designed landing and its grade — written as JSON to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_behaviour.h"
#include "engine/core/object.h"

namespace kelvora {

class TMVBasketBall;
class TMVGameController;

// The report's name of a score's grade (a TextBonusEffect state): "perfect", "good" or "cool".
const char* GradeName(int scoreState);

class TMVRunReport : public GameBehaviour {
 public:
  struct BallRecord {
    float beat = 0;                  // seconds on the song's time line
    std::optional<double> arrival;   // audio position when the ball came down to the ring's height
    // The same moment on the machine's steady clock (seconds), for timing through a real
    // sound server; meaningless on virtual time.
    std::optional<double> arrivalSteady;
    std::string grade = "flying";    // perfect, good, cool, lost or flying
    engine::Ref<TMVBasketBall> ball;
    std::uint64_t flight = 0;
    bool tracking = true;
    double lastAudio = 0;
    double lastSteady = 0;
    float lastY = 0;
    float lastFlight = 0;
  };

  // Where the report goes; empty: kept in memory only.
  std::string path;
  // Headless runs end once the run has ended on its result screen (a revival offer is not an
  // end) and no ball is left in the air (or after kQuitGrace seconds), with the report written.
  bool quitWhenStopped = false;
  static constexpr double kQuitGrace = 3.0;

  void Start() override;
  void LateUpdate() override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  nlohmann::ordered_json ToJson() const;
  // Writes the report to `path`; false (logged) when it cannot be written.
  bool Write() const;
  const std::vector<BallRecord>& balls() const { return balls_; }

 private:
  bool Attach();
  BallRecord* Find(const TMVBasketBall& ball);
  double AudioPosition() const;

  struct Summary {
    std::string songId;
    int state = 0;
    int score = 0;
    int stars = 0;
    int revivals = 0;
  };
  void Snapshot();

  engine::Ref<TMVGameController> game_;
  Summary summary_;
  std::vector<BallRecord> balls_;
  int lastState_ = -1;
  double stoppedAt_ = -1;
  bool attached_ = false;
};

}  // namespace kelvora
