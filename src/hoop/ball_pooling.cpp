// SPDX-License-Identifier: MIT
// BallPooling: balls made from their templates, one queue per tag.
#include "hoop/ball_pooling.h"

#include <algorithm>

#include "engine/core/debug.h"
#include "engine/physics/collider.h"
#include "hoop/game_manager.h"

namespace kelvora {

namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void BallPooling::Awake() {
  instance = this;
  poolDictionary.clear();
  allKeys.clear();
}

void BallPooling::Start() { FillPool(""); }

void BallPooling::FillPool(const std::string& tag) {
  for (BallType& type : poolingTemplates) {
    if (type.ballTag != tag || !type.ballTemplate) continue;
    std::deque<engine::Ref<engine::GameObject>>& queue = poolDictionary[type.ballTag];
    std::string madeTag = type.ballTag;
    for (int i = 0; i < type.length; ++i) {
      engine::GameObject& ball = type.ballTemplate(nullptr);
      ball.SetActive(false);
      if (auto* sphere = ball.GetComponent<engine::SphereCollider>()) colliders.push_back({sphere, sphere});
      queue.push_back(&ball);
      madeTag = ball.tag;
    }
    if (madeTag != type.ballTag) {
      // The copies are filed under their own tag from now on.
      auto& target = poolDictionary[madeTag];
      for (auto& ball : queue) target.push_back(ball);
      poolDictionary.erase(type.ballTag);
      type.ballTag = madeTag;
    }
    if (std::find(allKeys.begin(), allKeys.end(), madeTag) == allKeys.end()) allKeys.push_back(madeTag);
  }
  if (NetCloth* cloth = hoopNetCloth.get()) cloth->sphereColliders = colliders;
  const std::string& special =
      GameManager::instance ? GameManager::instance->MainGameSettings.SpecialBallName : SOGameMainSettings{}.SpecialBallName;
  onlySpecial.clear();
  noSpecial.clear();
  for (const std::string& key : allKeys) (EndsWith(key, special) ? onlySpecial : noSpecial).push_back(key);
}

engine::GameObject* BallPooling::GetRandomNormalBall() {
  if (noSpecial.empty()) {
    engine::Debug::LogWarning("No normal ball in the pool");
    return nullptr;
  }
  std::uniform_int_distribution<std::size_t> pick(0, noSpecial.size() - 1);
  return GetBall(noSpecial[pick(rng_)]);
}

engine::GameObject* BallPooling::GetSpecialBall() {
  if (onlySpecial.empty()) return GetRandomNormalBall();
  std::uniform_int_distribution<std::size_t> pick(0, onlySpecial.size() - 1);
  return GetBall(onlySpecial[pick(rng_)]);
}

engine::GameObject* BallPooling::GetBall(const std::string& tag) {
  // Balls destroyed by someone else are dropped rather than handed out.
  const auto alive = [this, &tag]() -> std::deque<engine::Ref<engine::GameObject>>& {
    auto& queue = poolDictionary[tag];
    std::erase_if(queue, [](const engine::Ref<engine::GameObject>& b) { return !b; });
    return queue;
  };
  if (alive().empty()) {
    engine::Debug::LogWarning("No more Balls with this Tag: " + tag + " adding more to the pool..");
    FillPool(tag);
    if (alive().empty()) return nullptr;
  }
  auto& queue = alive();
  engine::GameObject* ball = queue.front().get();
  queue.pop_front();
  return ball;
}

void BallPooling::ReturnBall(engine::GameObject& ball) { poolDictionary[ball.tag].push_back(&ball); }

}  // namespace kelvora
