// SPDX-License-Identifier: MIT
#include "ui/common_ui_tools.h"

#include <algorithm>

#include "engine/core/text.h"
#include "engine/resources/resources.h"

namespace kelvora {

void CommonUITools::FitOneLine(engine::Text& label, const std::string& text, float baseSize, float minScale) {
  const float width = label.rectTransform().sizeDelta.x;
  label.text = text;
  label.fontSize = baseSize;
  if (width <= 0 || label.preferredWidth() <= width) return;
  label.fontSize = baseSize * std::max(minScale, width / label.preferredWidth());
  if (label.preferredWidth() <= width) return;
  label.fontSize = baseSize * minScale;
  // Whole letters only: drop code points from the end (and the space before the cut).
  std::u32string letters = engine::text::DecodeUtf8(text);
  while (!letters.empty()) {
    letters.pop_back();
    while (!letters.empty() && letters.back() == U' ') letters.pop_back();
    label.text = engine::text::EncodeUtf8(letters) + "…";
    if (label.preferredWidth() <= width) return;
  }
  label.text = "…";
}

UITemplate UITemplate::FromResource(const std::string& prefabName) {
  UITemplate t;
  t.name = prefabName;
  t.build = [prefabName](engine::Transform* parent) -> engine::GameObject& {
    engine::GameObject* go = engine::Resources::Instantiate(prefabName, parent);
    // An unknown prefab has already been logged by the store; an empty object keeps the caller
    // from a null reference, and the caller's component lookup then reports what is missing.
    if (!go) go = &engine::GameObject::CreateUI(prefabName, parent);
    go->name = prefabName;
    return *go;
  };
  return t;
}

engine::GameObject* CommonUITools::SpawnTemplate(const UITemplate& tmpl, engine::Transform* parent) {
  return SpawnTemplate(tmpl, {}, engine::Vector3::one(), parent, true);
}

engine::GameObject* CommonUITools::SpawnTemplate(const UITemplate& tmpl, engine::Vector3 position,
                                                 engine::Vector3 scale, engine::Transform* parent,
                                                 bool worldPositionStays) {
  if (!tmpl) {
    engine::Debug::LogError("CommonUITools: the template '" + tmpl.name + "' has no builder");
    return nullptr;
  }
  // Built at the root, at the world origin with no rotation, then placed like a fresh copy.
  engine::GameObject& go = tmpl.build(nullptr);
  engine::Transform& t = go.transform();
  if (t.parent()) t.SetParent(nullptr, false);
  t.localPosition = {};
  t.localRotation = engine::Quaternion::identity();
  SetInitProperties(go, position, scale, parent, worldPositionStays);
  return &go;
}

void CommonUITools::SetInitProperties(engine::GameObject& object, engine::Vector3 position, engine::Vector3 scale,
                                      engine::Transform* parent, bool worldPositionStays) {
  engine::Transform& t = object.transform();
  t.SetParent(parent, worldPositionStays);
  t.localScale = scale;
  if (auto* rt = dynamic_cast<engine::RectTransform*>(&t)) {
    // Here the local x/y add to the anchored position; the anchored position alone places it.
    rt->localPosition = {0, 0, position.z};
    rt->SetAnchoredPosition3D(position);
    if (rt->stretchesOverParent()) rt->sizeDelta = {0, 0};
  } else {
    t.localPosition = position;
  }
}

}  // namespace kelvora
