// SPDX-License-Identifier: MIT
// Touch and key input for one frame. Platform events (SDL in a window, a
// script in headless runs) are pushed as they arrive; at the start of each
// frame they become touches with phases and keys pressed or released in this
// frame. The mouse is touch 0. Screen coordinates are pixels with the origin
// at the bottom-left corner, y pointing up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/runtime.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
};

// Letters and digits use their ASCII code.
enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Alpha0 = '0',
  A = 'a',
  Z = 'z',
  Delete = 127,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
};

// "escape" (also "back"), "space", "return", "left", "a", "7" ...; None when unknown.
KeyCode KeyCodeFromName(std::string_view name);

struct InputEvent {
  enum class Kind { PointerDown, PointerMove, PointerUp, PointerCancel, KeyDown, KeyUp, Text, Scroll };
  Kind kind;
  int pointerId = 0;
  Vector2 position;
  // Kind::Scroll: wheel notches (fractions from touchpads); y > 0 away from the user, x > 0 right.
  Vector2 scroll;
  KeyCode key = KeyCode::None;
  std::string text;  // typed characters, for Kind::Text
};

class InputState;

// Something that produces input events: the window's event pump, a script.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Called at the start of every frame, before the events become touches.
  virtual void Poll(InputState& input) = 0;
};

class InputState final : public RuntimeService {
 public:
  void Push(const InputEvent& event) { queued_.push_back(event); }
  InputSource& AddSource(std::unique_ptr<InputSource> source) {
    sources_.push_back(std::move(source));
    return *sources_.back();
  }
  // When false, touches and keys read as absent (the touch guard uses this).
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }

  void OnFrameBegin() override;

  const std::vector<Touch>& touches() const { return enabled_ ? touches_ : empty_; }
  bool KeyDown(KeyCode k) const;
  bool KeyHeld(KeyCode k) const;
  bool KeyUp(KeyCode k) const;
  const std::string& typedText() const { return typedText_; }
  Vector2 pointerPosition() const { return pointerPosition_; }
  // The wheel turned this frame (notches, summed), and where the pointer was when it last turned.
  Vector2 scrollDelta() const { return enabled_ ? scrollDelta_ : Vector2{}; }
  Vector2 scrollPosition() const { return scrollPosition_; }

 private:
  struct Finger {
    int id = 0;
    Vector2 position;
    Vector2 lastReported;
    bool began = false;          // reported as Began this frame
    bool ending = false;         // reported as Ended/Canceled this frame, gone the next
    bool endAfterBegin = false;  // lifted in the frame it began
    bool canceled = false;
  };
  std::vector<std::unique_ptr<InputSource>> sources_;
  std::vector<InputEvent> queued_;
  std::vector<Finger> fingers_;
  std::vector<Touch> touches_;
  std::vector<Touch> empty_;
  std::vector<KeyCode> down_, held_, up_;
  std::vector<KeyCode> pendingUp_;
  std::string typedText_;
  Vector2 pointerPosition_;
  Vector2 scrollDelta_;
  Vector2 scrollPosition_;
  bool enabled_ = true;
};

// The input of the running game.
class Input {
 public:
  static int touchCount();
  static Touch GetTouch(int index);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonUp(int button);
  static Vector2 mousePosition();
  static Vector2 mouseScrollDelta();
  static bool GetKeyDown(KeyCode key);
  static bool GetKey(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static std::string inputString();
  static InputState& State();
};

}  // namespace engine
