// SPDX-License-Identifier: MIT
// Touch phases, keys per frame, and the scripted-input format.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

using namespace engine;

namespace {

TEST(InputTest, TapReportsBeganThenEndedAndTheMouseIsTouchZero) {
  kelvora::testing::TestHost host;
  host.Tap(100, 200);
  host.Frames(1);
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_EQ(Input::mousePosition(), (Vector2{100, 200}));
  host.Frames(1);
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  host.Frames(1);
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST(InputTest, DragMovesWithTimeAndIsStationaryWhenHeldStill) {
  kelvora::testing::TestHost host;
  auto script = ParseInputScript(
      "{\"t\": 0, \"type\": \"drag\", \"x\": 0, \"y\": 100, \"to_x\": 600, \"to_y\": 100, \"duration\": 1}\n"
      "{\"t\": 2, \"type\": \"down\", \"x\": 5, \"y\": 5, \"finger\": 1}\n");
  ASSERT_TRUE(Succeeded(script));
  for (auto& a : *script) host.host().scriptedInput().Add(a);
  host.Frames(1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  host.Seconds(0.5);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_NEAR(Input::GetTouch(0).position.x, 300, 15);
  EXPECT_GT(Input::GetTouch(0).deltaPosition.x, 0);
  host.Seconds(0.6);
  EXPECT_EQ(Input::touchCount(), 0);
  host.Seconds(1.0);
  ASSERT_EQ(Input::touchCount(), 1);
  host.Frames(1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
}

TEST(InputTest, KeysAreDownForOneFrameAndSwitchingInputOffHidesThem) {
  kelvora::testing::TestHost host;
  host.Key("escape");
  host.Frames(1);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_FALSE(Input::GetKeyUp(KeyCode::Escape));
  host.Frames(1);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
  Input::State().SetEnabled(false);
  host.Key("escape");
  host.Tap(1, 1);
  host.Frames(1);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST(InputTest, MalformedScriptsAreRejectedWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"t\": 1, \"type\": \"tap\"}", "line 1: \"x\" and \"y\" are needed"},
      {"# comment\n\n{\"t\": -1, \"type\": \"tap\", \"x\": 1, \"y\": 1}", "line 3: \"t\" must be"},
      {"not json", "line 1: not a JSON object"},
      {"{\"t\": 1, \"type\": \"key\", \"key\": \"hyper\"}", "line 1: unknown key"},
      {"{\"t\": 1, \"type\": \"fly\"}", "line 1: unknown type"},
      {"{\"t\": 1, \"type\": \"drag\", \"x\": 1, \"y\": 1, \"to_x\": 2, \"to_y\": 2}", "line 1: a drag needs a"},
      {"{\"t\": 1, \"type\": \"scroll\", \"x\": 1, \"y\": 1}", "line 1: a scroll needs"},
      {"{\"t\": 1, \"type\": \"scroll\", \"x\": 1, \"y\": 1, \"dy\": \"up\"}", "line 1: \"dx\" and \"dy\" are"},
  };
  for (const auto& c : cases) {
    const auto script = ParseInputScript(c.text);
    ASSERT_FALSE(script.ok()) << c.text;
    EXPECT_EQ(script.error().message.rfind(c.error, 0), 0u) << script.error().message;
  }
}

}  // namespace
