// SPDX-License-Identifier: MIT
#include "engine/ui/input_field.h"

#include <SDL.h>

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"

namespace engine {

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is 0xC3 0xA9, and only
// 0xC3 counts, giving 1.
std::size_t CountLetters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `letters` code points of `s`.
std::string_view TakeLetters(std::string_view s, std::size_t letters) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut falls on the lead byte of the first code point past the limit, so no multi-byte
      // character is split.
      if (n == letters) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

void RemoveLastLetter(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

void SetPlatformTextInput(bool on) {
  // Without SDL's video subsystem there is no text input to switch, so this does nothing.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

}  // namespace

void InputField::SetText(std::string value, bool notify) {
  if (characterLimit > 0 && CountLetters(value) > static_cast<std::size_t>(characterLimit)) {
    value = std::string(TakeLetters(value, static_cast<std::size_t>(characterLimit)));
  }
  // Update calls this every frame while focused, so unchanged text, including text trimmed back to
  // the same value, must stop here without firing onValueChanged.
  if (value == text_) return;
  text_ = std::move(value);
  ShowText();
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::ActivateInputField() {
  // Selection drives focus when there is an event system; OnSelect is called directly only without
  // one, or when this object is already selected but not focused.
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() != &gameObject()) {
    es->SetSelectedGameObject(&gameObject());
  } else if (!focused_) {
    OnSelect();
  }
}

void InputField::DeactivateInputField() {
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject()) {
    es->SetSelectedGameObject(nullptr);
  } else if (focused_) {
    OnDeselect();
  }
}

void InputField::OnPointerClick(PointerEventData&) {
  if (IsInteractable() && !focused_) ActivateInputField();
}

bool InputField::AnyFocused() {
  for (const InputField* field : FindObjectsOfType<InputField>()) {
    if (field->focused_) return true;
  }
  return false;
}

void InputField::OnSelect() {
  if (!IsInteractable() || focused_) return;
  focused_ = true;
  focusTime_ = Time::unscaledTime();
  SetPlatformTextInput(true);
}

void InputField::OnDeselect() {
  if (!focused_) return;
  // Cleared before onEndEdit runs, so a handler that ends the edit again cannot fire it twice.
  focused_ = false;
  SetPlatformTextInput(false);
  onEndEdit.Invoke(text_);
}

void InputField::Update() {
  if (!focused_) return;
  auto* input = Runtime::Get().GetService<InputState>();
  if (!input) return;
  std::string value = text_;
  if (input->KeyDown(KeyCode::Backspace)) RemoveLastLetter(value);
  // Bytes from 0x80 up pass the filter, so UTF-8 sequences are appended whole.
  for (unsigned char c : input->typedText()) {
    // Control characters (and the line breaks of a paste) do not enter a one-line field.
    if (c < 0x20 || c == 0x7F) continue;
    value.push_back(static_cast<char>(c));
  }
  // Applied before Return is checked, so onEndEdit receives the letters typed in this frame.
  SetText(std::move(value));
  if (input->KeyDown(KeyCode::Return)) {
    DeactivateInputField();
  }
}

void InputField::ShowText() {
  if (Text* t = textComponent.get(); t && t->text != text_) t->text = text_;
  if (Text* p = placeholder.get()) {
    const bool show = text_.empty();
    if (p->enabled() != show) p->SetEnabled(show);
  }
}

void InputField::LateUpdate() {
  Selectable::LateUpdate();
  ShowText();
  Graphic* c = caret.get();
  if (!c) return;
  const double since = Time::unscaledTime() - focusTime_;
  // At a caretBlinkRate of 2 the caret shows for 0.25 s, then hides for 0.25 s, starting visible
  // on focus; zero or less keeps it steady.
  const bool on = focused_ && (caretBlinkRate <= 0 || std::fmod(since * caretBlinkRate, 1.0) < 0.5);
  if (c->enabled() != on) c->SetEnabled(on);
  if (on) {
    if (auto* rt = dynamic_cast<RectTransform*>(&c->transform())) {
      const Text* t = textComponent.get();
      rt->anchoredPosition.x = (t ? t->preferredWidth() : 0) + 2;
    }
  }
}

void InputField::OnDisable() {
  Selectable::OnDisable();
  // The dispatcher may no longer reach a disabled component: end the edit here.
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject()) {
    es->SetSelectedGameObject(nullptr);
  }
  // Does nothing if clearing the selection already ended the edit, since focused_ is then false.
  if (focused_) OnDeselect();
}

}  // namespace engine
