// SPDX-License-Identifier: MIT
// A headless host with the built-in interface resources registered, a 640 x 1138 screen (one
// pixel per canvas unit on the 640-wide reference canvas) and helpers for taps and the back key
// that go through the real input service.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/ui/kit.h"
#include "scenes/ui_resources.h"
#include "support/test_host.h"

namespace kelvora::ui_kit_test {

class UiKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.host().renderer().SetHeadlessSize(640, 1138));
    RegisterUiResources(host.host().resources());
  }

  engine::Canvas& MakeCanvas(const char* name = "Canvas", int sortingOrder = 0) {
    return engine::UiKit::CreateCanvas(name, sortingOrder);
  }

  void Push(engine::InputEvent::Kind kind, float x, float y) {
    engine::InputEvent e;
    e.kind = kind;
    e.position = {x, y};
    host.host().input().Push(e);
  }
  // Screen pixels, origin bottom-left.
  void Tap(float x, float y) {
    Push(engine::InputEvent::Kind::PointerDown, x, y);
    host.Frames(1);
    Push(engine::InputEvent::Kind::PointerUp, x, y);
    host.Frames(2);
  }
  // Pressed and released; the release is seen one frame after the press.
  void BackKey() {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::KeyDown;
    e.key = engine::KeyCode::Escape;
    host.host().input().Push(e);
    e.kind = engine::InputEvent::Kind::KeyUp;
    host.host().input().Push(e);
    host.Frames(2);
  }

  kelvora::testing::TestHost host;
};

}  // namespace kelvora::ui_kit_test
