// SPDX-License-Identifier: MIT
// CommonUITools: making interface objects from templates and placing them under a parent, the
// way the popup manager and the scenes spawn popups, cells and effects.
#pragma once

#include <functional>
#include <string>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/type_name.h"
#include "engine/core/math.h"
#include "engine/ui/text.h"

namespace kelvora {

// What a scene keeps as a template: the name of the object it makes (popup templates are found
// by it) and the builder that makes a fresh copy under a parent.
struct UITemplate {
  std::string name;
  std::function<engine::GameObject&(engine::Transform* parent)> build;

  explicit operator bool() const { return static_cast<bool>(build); }
  // A template that builds the built-in resource (prefab) `prefabName`; it names its objects
  // after the prefab.
  static UITemplate FromResource(const std::string& prefabName);
};

class CommonUITools {
 public:
  // Shows `text` on one line of the label's width: at `baseSize` when it fits, else smaller
  // down to `minScale` of it, and what is still too wide is cut with an ellipsis, so a cut
  // title never passes for a different, shorter one.
  static void FitOneLine(engine::Text& label, const std::string& text, float baseSize, float minScale = 0.8f);
  // A copy of `tmpl` at position 0 and scale 1 under `parent`, keeping world placement while
  // re-parenting. Null when the template cannot build.
  static engine::GameObject* SpawnTemplate(const UITemplate& tmpl, engine::Transform* parent);
  static engine::GameObject* SpawnTemplate(const UITemplate& tmpl, engine::Vector3 position, engine::Vector3 scale,
                                           engine::Transform* parent, bool worldPositionStays);
  // The new object's T component; null (the object destroyed) when it has none.
  template <class T>
  static T* SpawnTemplate(const UITemplate& tmpl, engine::Transform* parent, bool worldPositionStays,
                          engine::Vector3 position = {}, engine::Vector3 scale = engine::Vector3::one());

  // Places a new object: parent, local scale, then the anchored position (interface elements;
  // those stretched over their parent also get a zero size delta so they fill it exactly) or
  // the local position.
  static void SetInitProperties(engine::GameObject& object, engine::Vector3 position, engine::Vector3 scale,
                                engine::Transform* parent, bool worldPositionStays);
};

template <class T>
T* CommonUITools::SpawnTemplate(const UITemplate& tmpl, engine::Transform* parent, bool worldPositionStays,
                                engine::Vector3 position, engine::Vector3 scale) {
  engine::GameObject* go = SpawnTemplate(tmpl, position, scale, parent, worldPositionStays);
  if (!go) return nullptr;
  T* component = go->GetComponent<T>();
  if (!component) {
    engine::Debug::LogError("CommonUITools: the template '" + tmpl.name + "' has no " + engine::TypeNameOf<T>());
    engine::Destroy(*go);
  }
  return component;
}

}  // namespace kelvora
