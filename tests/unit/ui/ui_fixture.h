// SPDX-License-Identifier: MIT
// A headless host with a chosen screen size and a root canvas, plus touch
// helpers that go through the real input service and dispatcher.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/ui/kit.h"
#include "support/test_host.h"

namespace kelvora::ui_test {

class UiTest : public ::testing::Test {
 protected:
  // A 1000 x 1000 screen and a canvas of one pixel per unit make the maths easy to read.
  void SetUp() override { SetScreen(1000, 1000); }

  void SetScreen(int w, int h) { ASSERT_TRUE(host.host().renderer().SetHeadlessSize(w, h)); }

  engine::Canvas& MakeCanvas(int sortingOrder = 0) {
    auto& canvas = engine::UiKit::CreateCanvas("Canvas", sortingOrder);
    auto* scaler = canvas.gameObject().GetComponent<engine::CanvasScaler>();
    scaler->uiScaleMode = engine::CanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 1;
    return canvas;
  }

  // An element with its bottom-left corner at (x, y) of a parent that fills the screen.
  engine::RectTransform& MakeRect(engine::Transform* parent, float x, float y, float w, float h,
                                  const char* name = "Rect") {
    auto& rt = static_cast<engine::RectTransform&>(engine::GameObject::CreateUI(name, parent).transform());
    rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
    rt.anchoredPosition = {x, y};
    rt.sizeDelta = {w, h};
    return rt;
  }

  void Push(engine::InputEvent::Kind kind, float x, float y, int finger = 0) {
    engine::InputEvent e;
    e.kind = kind;
    e.pointerId = finger;
    e.position = {x, y};
    host.host().input().Push(e);
  }
  void Down(float x, float y, int finger = 0) {
    Push(engine::InputEvent::Kind::PointerDown, x, y, finger);
    host.Frames(1);
  }
  void MoveTo(float x, float y, int finger = 0) {
    Push(engine::InputEvent::Kind::PointerMove, x, y, finger);
    host.Frames(1);
  }
  void Up(float x, float y, int finger = 0) {
    Push(engine::InputEvent::Kind::PointerUp, x, y, finger);
    host.Frames(2);
  }
  void Tap(float x, float y) {
    Down(x, y);
    Up(x, y);
  }
  // Turns the mouse wheel over (x, y): notches, y > 0 away from the user.
  void Wheel(float x, float y, float dx, float dy) {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::Scroll;
    e.position = {x, y};
    e.scroll = {dx, dy};
    host.host().input().Push(e);
    host.Frames(1);
  }
  void Type(const std::string& text) {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::Text;
    e.text = text;
    host.host().input().Push(e);
    host.Frames(1);
  }
  void Key(engine::KeyCode key) {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::KeyDown;
    e.key = key;
    host.host().input().Push(e);
    e.kind = engine::InputEvent::Kind::KeyUp;
    host.host().input().Push(e);
    host.Frames(1);
  }

  kelvora::testing::TestHost host;
};

}  // namespace kelvora::ui_test
