// SPDX-License-Identifier: MIT
// BallPooling: the balls of the hoop-shooting mode, made ahead from their
// templates and kept in one queue per ball tag; a tag that runs dry is refilled.
#pragma once

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "hoop/net_cloth.h"

namespace kelvora {

struct BallType {
  engine::ResourceStore::PrefabBuilder ballTemplate;
  std::string ballTag = "";
  int length = 5;  // balls made per refill
};

class BallPooling final : public engine::Component {
 public:
  static inline engine::Ref<BallPooling> instance;

  engine::Ref<NetCloth> hoopNetCloth;
  std::vector<ClothSphereColliderPair> colliders;
  std::vector<BallType> poolingTemplates;
  std::vector<std::string> allKeys, onlySpecial, noSpecial;
  std::map<std::string, std::deque<engine::Ref<engine::GameObject>>> poolDictionary;

  // Null (with a warning) when there is no such ball at all.
  engine::GameObject* GetRandomNormalBall();
  engine::GameObject* GetSpecialBall();
  engine::GameObject* GetBall(const std::string& tag);
  void ReturnBall(engine::GameObject& ball);
  void FillPool(const std::string& tag);

  void Awake() override;
  void Start() override;

 private:
  std::mt19937 rng_{7};
};

}  // namespace kelvora
