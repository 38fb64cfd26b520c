// SPDX-License-Identifier: MIT
// The song player's notifications: order, add-once by object and method, handlers of destroyed
// components, and changes made while the handlers run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/music_player_event.h"
#include "engine/core/game_object.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

struct Listener {
  std::vector<std::string>* journal;
  std::string name;
  void OnDone() { journal->push_back(name); }
  void OnOther() { journal->push_back(name + ".other"); }
};

class ListenerComponent : public engine::Component {
 public:
  int calls = 0;
  void OnDone() { ++calls; }
};

TEST(MusicPlayerNotificationTest, RunsHandlersInOrderAndRemovesByIdentity) {
  std::vector<std::string> journal;
  MusicPlayerNotification n;
  n.Invoke();  // no handlers: nothing happens
  EXPECT_TRUE(journal.empty());

  Listener a{&journal, "a"}, b{&journal, "b"};
  n.Add(&a, &Listener::OnDone);
  const auto lambda = n.Add([&] { journal.push_back("lambda"); });
  n.Add(&b, &Listener::OnDone);
  n.Add(&a, &Listener::OnOther);
  n.Invoke();
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "lambda", "b", "a.other"}));

  // Remove-then-add keeps one copy however often it is repeated.
  for (int i = 0; i < 3; ++i) {
    n.Remove(&b, &Listener::OnDone);
    n.Add(&b, &Listener::OnDone);
  }
  // Same object, other method; same method, other object: both untouched.
  EXPECT_TRUE(n.Remove(&a, &Listener::OnDone));
  EXPECT_FALSE(n.Remove(&a, &Listener::OnDone));
  EXPECT_TRUE(n.Remove(lambda));
  EXPECT_FALSE(n.Remove(lambda));
  journal.clear();
  n.Invoke();
  EXPECT_EQ(journal, (std::vector<std::string>{"a.other", "b"}));

  // Added twice without a removal: runs twice, and one removal takes one copy away.
  n.Clear();
  n.Add(&a, &Listener::OnDone);
  n.Add(&a, &Listener::OnDone);
  journal.clear();
  n.Invoke();
  EXPECT_EQ(journal.size(), 2u);
  n.Remove(&a, &Listener::OnDone);
  journal.clear();
  n.Invoke();
  EXPECT_EQ(journal.size(), 1u);
}

TEST(MusicPlayerNotificationTest, ChangesWhileRunningApplyFromTheNextCall) {
  std::vector<std::string> journal;
  MusicPlayerNotification n;
  Listener late{&journal, "late"};
  MusicPlayerNotification::HandlerId self = 0;
  self = n.Add([&] {
    journal.push_back("once");
    n.Remove(self);
    n.Add(&late, &Listener::OnDone);
  });
  n.Add([&] { journal.push_back("second"); });
  n.Invoke();
  EXPECT_EQ(journal, (std::vector<std::string>{"once", "second"}));
  journal.clear();
  n.Invoke();
  EXPECT_EQ(journal, (std::vector<std::string>{"second", "late"}));
}

TEST(MusicPlayerNotificationTest, HandlersOfDestroyedComponentsNeverRun) {
  testing::TestHost host;
  MusicPlayerNotification n;
  auto& gone = engine::GameObject::Create("gone").AddComponent<ListenerComponent>();
  auto& kept = engine::GameObject::Create("kept").AddComponent<ListenerComponent>();
  n.Add(&gone, &ListenerComponent::OnDone);
  n.Add(&kept, &ListenerComponent::OnDone);
  n.Invoke();
  EXPECT_EQ(gone.calls, 1);
  engine::Destroy(gone.gameObject());
  host.Frames(1);
  n.Invoke();  // would call into freed memory if it were not skipped
  EXPECT_EQ(kept.calls, 2);
  EXPECT_EQ(n.handlerCount(), 1u);
}

}  // namespace
}  // namespace kelvora
