// SPDX-License-Identifier: MIT
// InputField: one line of text entry. A tap focuses it (the window's text
// input starts, so an on-screen keyboard or IME can show); typed text is
// appended, Backspace removes the last letter, Return ends the edit, and so
// does a tap elsewhere. The field's label shows the text (the placeholder
// while it is empty) with a blinking caret.
#pragma once

#include <string>

#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace engine {

class InputField final : public Selectable, public IPointerClickHandler, public ISelectHandler {
 public:
  Ref<Text> textComponent;
  Ref<Text> placeholder;
  // A thin graphic placed after the text while focused (blinking); optional.
  Ref<Graphic> caret;
  // Letters (code points); 0: no limit.
  int characterLimit = 0;
  float caretBlinkRate = 0.85f;  // blinks per second
  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  // Replaces the text (cut to the limit); listeners hear of real changes.
  void SetText(std::string value, bool notify = true);
  bool isFocused() const { return focused_; }
  // True while any field takes typing: its keys (Backspace above all) are not shortcuts then.
  static bool AnyFocused();
  void ActivateInputField();
  void DeactivateInputField();

  void OnPointerClick(PointerEventData& e) override;
  void OnSelect() override;
  void OnDeselect() override;
  void Update() override;  // reads typed text while focused
  void LateUpdate() override;
  void OnDisable() override;

 private:
  void ShowText();
  std::string text_;
  bool focused_ = false;
  double focusTime_ = 0;
};

}  // namespace engine
