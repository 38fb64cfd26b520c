// SPDX-License-Identifier: MIT
// SDL events to engine input events. Screen y is flipped to the bottom-left
// origin and scaled from window points to drawable pixels.
#include "engine/render/window_input.h"

#include <SDL.h>

#include <unordered_map>

#include "engine/app/application.h"
#include "engine/render/renderer.h"

namespace engine {
namespace {

KeyCode ToKeyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return KeyCode::Escape;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    default: break;
  }
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<KeyCode>('a' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<KeyCode>('0' + (key - SDLK_0));
  return KeyCode::None;
}

class WindowInputSource final : public InputSource {
 public:
  explicit WindowInputSource(Renderer& renderer) : renderer_(renderer) {}

  void Poll(InputState& input) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(input, e);
  }

 private:
  // Window points (top-left origin) to drawable pixels (bottom-left origin).
  Vector2 FromWindow(SDL_Window* window, float x, float y) const {
    int ww = 1, wh = 1;
    if (window) SDL_GetWindowSize(window, &ww, &wh);
    const float sx = static_cast<float>(renderer_.width()) / std::max(ww, 1);
    const float sy = static_cast<float>(renderer_.height()) / std::max(wh, 1);
    return {x * sx, renderer_.height() - y * sy};
  }

  void Pointer(InputState& input, InputEvent::Kind kind, int id, Vector2 at) {
    InputEvent ev{};
    ev.kind = kind;
    ev.pointerId = id;
    ev.position = at;
    input.Push(ev);
  }

  int FingerSlot(SDL_FingerID finger, bool create) {
    auto it = fingers_.find(finger);
    if (it != fingers_.end()) return it->second;
    if (!create) return -1;
    // Touch 0 is the mouse; fingers take the lowest free id from 1.
    int id = 1;
    for (bool taken = true; taken; ++id) {
      taken = false;
      for (auto& [f, used] : fingers_) taken |= used == id;
      if (!taken) break;
    }
    fingers_[finger] = id;
    return id;
  }

  static void ToggleFullscreen(SDL_Window* window) {
    if (!window) return;
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void Handle(InputState& input, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        Application::Quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) Application::Quit();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESTORED)
          renderer_.RepaintWindow();
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
          mouseDown_ = false;
          Pointer(input, InputEvent::Kind::PointerCancel, 0, lastMouse_);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        mouseDown_ = true;
        lastMouse_ = FromWindow(SDL_GetWindowFromID(e.button.windowID), e.button.x, e.button.y);
        Pointer(input, InputEvent::Kind::PointerDown, 0, lastMouse_);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
        lastMouse_ = FromWindow(SDL_GetWindowFromID(e.motion.windowID), e.motion.x, e.motion.y);
        Pointer(input, InputEvent::Kind::PointerMove, 0, lastMouse_);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
        mouseDown_ = false;
        lastMouse_ = FromWindow(SDL_GetWindowFromID(e.button.windowID), e.button.x, e.button.y);
        Pointer(input, InputEvent::Kind::PointerUp, 0, lastMouse_);
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        InputEvent ev{};
        ev.kind = InputEvent::Kind::Scroll;
        ev.position = FromWindow(SDL_GetWindowFromID(e.wheel.windowID), static_cast<float>(e.wheel.mouseX),
                                 static_cast<float>(e.wheel.mouseY));
        // Left as the desktop reports it: a "natural scrolling" setting has reversed it on purpose.
        ev.scroll = {e.wheel.preciseX, e.wheel.preciseY};
        if (ev.scroll != Vector2{}) input.Push(ev);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger positions are fractions of the window.
        const Vector2 at{e.tfinger.x * renderer_.width(), (1.0f - e.tfinger.y) * renderer_.height()};
        const int id = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
        if (id < 0) break;
        if (e.type == SDL_FINGERDOWN) Pointer(input, InputEvent::Kind::PointerDown, id, at);
        if (e.type == SDL_FINGERMOTION) Pointer(input, InputEvent::Kind::PointerMove, id, at);
        if (e.type == SDL_FINGERUP) {
          Pointer(input, InputEvent::Kind::PointerUp, id, at);
          fingers_.erase(e.tfinger.fingerId);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Held keys repeat; a key is pressed once until it is released.
        if (e.key.repeat) break;
        // F11 belongs to the window: fullscreen on the desktop's resolution and back.
        if (e.key.keysym.sym == SDLK_F11) {
          if (e.type == SDL_KEYDOWN) ToggleFullscreen(SDL_GetWindowFromID(e.key.windowID));
          break;
        }
        const KeyCode key = ToKeyCode(e.key.keysym.sym);
        if (key == KeyCode::None) break;
        InputEvent ev{};
        ev.kind = e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        ev.key = key;
        input.Push(ev);
        break;
      }
      case SDL_TEXTINPUT: {
        InputEvent ev{};
        ev.kind = InputEvent::Kind::Text;
        ev.text = e.text.text;
        input.Push(ev);
        break;
      }
      default:
        break;
    }
  }

  Renderer& renderer_;
  std::unordered_map<SDL_FingerID, int> fingers_;
  bool mouseDown_ = false;
  Vector2 lastMouse_;
};

}  // namespace

std::unique_ptr<InputSource> CreateWindowInputSource(Renderer& renderer) {
  return std::make_unique<WindowInputSource>(renderer);
}

}  // namespace engine
