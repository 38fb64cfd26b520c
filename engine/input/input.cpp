// SPDX-License-Identifier: MIT
#include "engine/input/input.h"

#include <algorithm>

#include "engine/core/debug.h"

namespace engine {

KeyCode KeyCodeFromName(std::string_view name) {
  if (name == "escape" || name == "back") return KeyCode::Escape;
  if (name == "space") return KeyCode::Space;
  if (name == "return" || name == "enter") return KeyCode::Return;
  if (name == "backspace") return KeyCode::Backspace;
  if (name == "tab") return KeyCode::Tab;
  if (name == "delete") return KeyCode::Delete;
  if (name == "left") return KeyCode::LeftArrow;
  if (name == "right") return KeyCode::RightArrow;
  if (name == "up") return KeyCode::UpArrow;
  if (name == "down") return KeyCode::DownArrow;
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(c);
    if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(c - 'A' + 'a');
    if (c >= '0' && c <= '9') return static_cast<KeyCode>(c);
  }
  return KeyCode::None;
}

void InputState::OnFrameBegin() {
  for (auto& source : sources_) source->Poll(*this);
  // A touch reported as ended last frame is gone now; one that began and
  // ended within a single frame reports its end in this one.
  std::erase_if(fingers_, [](const Finger& f) { return f.ending; });
  for (auto& f : fingers_) {
    f.began = false;
    f.lastReported = f.position;
    if (f.endAfterBegin) {
      f.endAfterBegin = false;
      f.ending = true;
    }
  }
  down_.clear();
  up_.clear();
  typedText_.clear();
  scrollDelta_ = {};
  for (KeyCode k : pendingUp_) {
    std::erase(held_, k);
    up_.push_back(k);
  }
  pendingUp_.clear();

  for (const InputEvent& e : queued_) {
    auto finger = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == e.pointerId; });
    const bool live = finger != fingers_.end() && !finger->ending && !finger->endAfterBegin;
    switch (e.kind) {
      case InputEvent::Kind::PointerDown:
        pointerPosition_ = e.position;
        if (finger == fingers_.end()) {
          Finger f;
          f.id = e.pointerId;
          f.position = f.lastReported = e.position;
          f.began = true;
          fingers_.push_back(f);
        }
        break;
      case InputEvent::Kind::PointerMove:
        pointerPosition_ = e.position;
        if (live) finger->position = e.position;
        break;
      case InputEvent::Kind::PointerUp:
      case InputEvent::Kind::PointerCancel:
        pointerPosition_ = e.position;
        if (live) {
          finger->position = e.position;
          finger->canceled = e.kind == InputEvent::Kind::PointerCancel;
          (finger->began ? finger->endAfterBegin : finger->ending) = true;
        }
        break;
      case InputEvent::Kind::KeyDown:
        if (std::find(held_.begin(), held_.end(), e.key) == held_.end()) {
          held_.push_back(e.key);
          down_.push_back(e.key);
        }
        break;
      case InputEvent::Kind::KeyUp:
        // A press and release within one frame still shows as pressed first.
        if (std::find(down_.begin(), down_.end(), e.key) != down_.end()) {
          pendingUp_.push_back(e.key);
        } else if (std::find(held_.begin(), held_.end(), e.key) != held_.end()) {
          std::erase(held_, e.key);
          up_.push_back(e.key);
        }
        break;
      case InputEvent::Kind::Text:
        typedText_ += e.text;
        break;
      case InputEvent::Kind::Scroll:
        scrollDelta_ += e.scroll;
        scrollPosition_ = e.position;
        break;
    }
  }
  queued_.clear();

  touches_.clear();
  for (const auto& f : fingers_) {
    Touch t;
    t.fingerId = f.id;
    t.position = f.position;
    t.deltaPosition = f.position - f.lastReported;
    if (f.began) {
      t.phase = TouchPhase::Began;
    } else if (f.ending) {
      t.phase = f.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
    } else if (t.deltaPosition == Vector2{}) {
      t.phase = TouchPhase::Stationary;
    } else {
      t.phase = TouchPhase::Moved;
    }
    touches_.push_back(t);
  }
}

bool InputState::KeyDown(KeyCode k) const {
  return enabled_ && std::find(down_.begin(), down_.end(), k) != down_.end();
}
bool InputState::KeyHeld(KeyCode k) const {
  return enabled_ && std::find(held_.begin(), held_.end(), k) != held_.end();
}
bool InputState::KeyUp(KeyCode k) const { return enabled_ && std::find(up_.begin(), up_.end(), k) != up_.end(); }

InputState& Input::State() {
  auto* s = Runtime::Get().GetService<InputState>();
  if (!s) {
    Debug::LogError("Input used without an input service");
    std::abort();
  }
  return *s;
}

int Input::touchCount() { return static_cast<int>(State().touches().size()); }

Touch Input::GetTouch(int index) {
  const auto& t = State().touches();
  if (index < 0 || index >= static_cast<int>(t.size())) return {};
  return t[static_cast<std::size_t>(index)];
}

namespace {
const Touch* Touch0() {
  for (const auto& t : Input::State().touches()) {
    if (t.fingerId == 0) return &t;
  }
  return nullptr;
}
}  // namespace

bool Input::GetMouseButtonDown(int button) {
  const Touch* t = button == 0 ? Touch0() : nullptr;
  return t && t->phase == TouchPhase::Began;
}
bool Input::GetMouseButton(int button) {
  const Touch* t = button == 0 ? Touch0() : nullptr;
  return t && t->phase != TouchPhase::Ended && t->phase != TouchPhase::Canceled;
}
bool Input::GetMouseButtonUp(int button) {
  const Touch* t = button == 0 ? Touch0() : nullptr;
  return t && (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled);
}
Vector2 Input::mousePosition() { return State().pointerPosition(); }
Vector2 Input::mouseScrollDelta() { return State().scrollDelta(); }
bool Input::GetKeyDown(KeyCode key) { return State().KeyDown(key); }
bool Input::GetKey(KeyCode key) { return State().KeyHeld(key); }
bool Input::GetKeyUp(KeyCode key) { return State().KeyUp(key); }
std::string Input::inputString() { return State().enabled() ? State().typedText() : std::string(); }

}  // namespace engine
