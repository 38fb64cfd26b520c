// SPDX-License-Identifier: MIT
#include "ui/toast.h"

#include <algorithm>

#include "engine/resources/resources.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace kelvora {

namespace {

// Shows short rising texts from a pool of reusable objects and carries them across scene changes.
// ToastManager takes an object from the pool or makes one, places it under the current holder and
// starts its Toast, which animates itself and hands the object back when the rise ends. The
// current holder lives in a runtime slot that each ToastHolder overwrites on waking. When a scene
// unloads, its visible toasts move under the manager, and the next holder to wake takes them over.
struct HolderState {
  engine::Ref<ToastHolder> instance;
};

HolderState& Holder() { return engine::Runtime::Get().Slot<HolderState>(); }

}  // namespace

// ---- ToastHolder ----

ToastHolder* ToastHolder::Instance() { return Holder().instance.get(); }

void ToastHolder::Awake() {
  Holder().instance = this;
  // Toasts still rising when the last scene went away carry on here, for their full time.
  if (ToastManager* manager = engine::FindObjectOfType<ToastManager>()) manager->AdoptTravellingToasts(transform());
}

// ---- Toast ----

void Toast::showToast(IToastManager* manager, const std::string& info, std::function<void()> done) {
  // Objects are reused, so every field of the previous showing is overwritten here, and whatever
  // it left running is stopped below.
  _iToastManager = manager;
  callbackDone = std::move(done);
  infoText = info;
  if (!text) {
    text = gameObject().GetComponent<engine::Text>();
    // The label may sit on a child instead of on the toast itself; the first lookup prefers the
    // toast's own.
    if (!text) text = gameObject().GetComponentInChildren<engine::Text>(true);
  }
  if (!rect) rect = dynamic_cast<engine::RectTransform*>(&transform());
  engine::RectTransform* rt = rect.get();
  if (rt) rt->anchoredPosition = {0, startPosition};
  if (engine::Text* label = text.get()) label->text = info;

  if (resizeRoutine_) StopCoroutine(resizeRoutine_);
  resizeRoutine_ = StartCoroutine(ResizeLater());

  transform().SetAsLastSibling();
  if (!rt) return;
  // A rise left over from an earlier showing would compete for the position, and its completion
  // could end this toast too soon.
  engine::Tweens::Kill(rt);
  engine::Ref<Toast> self(this);
  engine::DOAnchorPosY(*rt, startPosition + kRiseDistance, kDuration)
      .SetEase(engine::Ease::OutQuad)
      .OnComplete([self] {
        if (Toast* t = self.get()) t->Finish();
      });
  // The look: a quick fade in and a fade out over the last part of the rise.
  if (auto* group = gameObject().GetComponent<engine::CanvasGroup>()) {
    engine::Tweens::Kill(group);
    group->alpha = 0;
    // The parts add up to the length of the rise: 0.18 s fade in, 1.82 s hold and 0.5 s fade out
    // make 2.5 s, so the toast is invisible just as Finish runs.
    engine::Tweens::Sequence()
        .Append(engine::Tweens::To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 1.0f,
                                   0.18f))
        .AppendInterval(kDuration - 0.18f - 0.5f)
        .Append(engine::Tweens::To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0.0f,
                                   0.5f))
        .SetTarget(static_cast<const engine::Object*>(group));
  }
}

engine::Coroutine Toast::ResizeLater() {
  // Two fixed steps of real time: the label has its new text by then, also while paused.
  co_await engine::WaitForSecondsRealtime{2.0 * engine::Time::fixedDeltaTime()};
  // Cleared first, so that Finish or a new showing does not try to stop a routine that is already
  // ending.
  resizeRoutine_ = 0;
  engine::Text* label = text.get();
  engine::RectTransform* rt = rect.get();
  if (!label || !rt) co_return;
  // The label hugs its text up to maxTextWidth, then wraps.
  engine::RectTransform& lr = label->rectTransform();
  const float width = std::min(label->preferredWidth(), maxTextWidth);
  // With both anchors on one point, sizeDelta is the label's actual size.
  lr.anchorMin = lr.anchorMax = {0.5f, 0.5f};
  lr.anchoredPosition = {0, 0};
  lr.sizeDelta = {width, lr.sizeDelta.y};
  // Read only after the width is set, because wrapping decides the height. With a limit of 520, a
  // text 700 wide is set to 520; if it then needs a height of 48, the background becomes 530 by
  // 58.
  const float height = label->preferredHeight();
  lr.sizeDelta.y = height;
  rt->sizeDelta = {width + kBackgroundPadding, height + kBackgroundPadding};
  engine::Debug::Log("size text " + std::to_string(height));
}

// The object goes back to the pool before the callback runs, so a callback that shows another
// toast can get this same object. That is why callbackDone is moved out and emptied first:
// clearing it afterwards would wipe the new toast's callback.
void Toast::Finish() {
  if (resizeRoutine_) StopCoroutine(resizeRoutine_);
  resizeRoutine_ = 0;
  gameObject().SetActive(false);
  if (_iToastManager) _iToastManager->backToCache(gameObject());
  std::function<void()> done = std::move(callbackDone);
  callbackDone = nullptr;
  if (done) done();
}

// ---- ToastManager ----

engine::GameObject* ToastManager::Pool::Take() {
  while (!free_.empty()) {
    // Takes the object returned last and discards entries whose object is destroyed or about to
    // be.
    engine::Ref<engine::GameObject> ref = free_.back();
    free_.pop_back();
    if (engine::GameObject* go = ref.get(); go && !go->pendingDestroy()) return go;
  }
  return nullptr;
}

void ToastManager::Pool::Give(engine::GameObject& object) {
  for (auto& ref : free_) {
    // An object listed twice could be handed out for two toasts at once, so a repeated return is
    // ignored.
    if (ref.get() == &object) return;
  }
  free_.emplace_back(&object);
}

int ToastManager::Pool::size() const {
  return static_cast<int>(std::count_if(free_.begin(), free_.end(), [](const auto& r) { return r.get(); }));
}

engine::GameObject* ToastManager::MakeToastObject() {
  engine::GameObject* go = engine::Resources::Instantiate(kToastResource, &transform());
  if (!go) return nullptr;
  if (!go->GetComponent<Toast>()) {
    engine::Debug::LogError("ToastManager: the resource \"Toast\" has no Toast component");
    engine::Destroy(*go);
    return nullptr;
  }
  ++created_;
  go->SetActive(false);
  return go;
}

void ToastManager::OnCreated() {
  // One toast is made ahead, so the first message usually finds an object waiting.
  if (engine::GameObject* go = MakeToastObject()) pools.Give(*go);
  engine::Ref<ToastManager> self(this);
  engine::SceneManager& scenes = engine::Runtime::Get().scenes();
  unloadingListener_ = scenes.AddSceneUnloadingListener([self](engine::Scene& scene) {
    if (ToastManager* manager = self.get()) manager->KeepToastsOf(scene);
  });
}

void ToastManager::OnDestroy() {
  Singleton<ToastManager>::OnDestroy();
  // The listener id doubles as a flag: zero means there is nothing to remove.
  if (unloadingListener_) engine::Runtime::Get().scenes().RemoveSceneUnloadingListener(unloadingListener_);
  unloadingListener_ = 0;
}

void ToastManager::KeepToastsOf(engine::Scene& scene) {
  ToastHolder* holder = ToastHolder::Instance();
  // Unloading a scene other than the current holder's leaves the toasts where they are.
  if (!holder || &holder->gameObject().scene() != &scene) return;
  // Works on a copy, since SetParent changes the holder's list of children during the loop.
  std::vector<engine::Transform*> shown(holder->transform().children().begin(), holder->transform().children().end());
  for (engine::Transform* t : shown) {
    if (!t->gameObject().activeSelf() || !t->gameObject().GetComponent<Toast>()) continue;
    // Only the parent changes; the toast stays active, so its animation and end callback carry on.
    t->SetParent(&transform(), false);
    travelling_.emplace_back(&t->gameObject());
  }
}

void ToastManager::AdoptTravellingToasts(engine::Transform& holder) {
  for (auto& ref : travelling_) {
    engine::GameObject* go = ref.get();
    // A toast that finished between the scenes is inactive and already pooled, so it is left
    // alone.
    if (!go || !go->activeSelf() || go->transform().parent() != &transform()) continue;
    go->transform().SetParent(&holder, false);
    go->transform().SetAsLastSibling();
  }
  travelling_.clear();
}

void ToastManager::showToast(const std::string& info, bool /*useLastToast*/, std::function<void()> callbackDone) {
  ToastHolder* holder = ToastHolder::Instance();
  if (!holder) {
    engine::Debug::LogError("Can not find toast holder. Please add one");
    // The message is dropped here and its callback never runs.
    return;
  }
  engine::GameObject* go = pools.Take();
  // The pool has no upper limit: when all objects are on screen, another is made and joins the
  // pool once it finishes.
  if (!go) go = MakeToastObject();
  if (!go) return;
  go->SetActive(true);
  engine::Transform& t = go->transform();
  t.SetParent(&holder->transform(), false);
  t.localScale = engine::Vector3::one();
  t.localPosition = {};
  go->GetComponent<Toast>()->showToast(this, info, std::move(callbackDone));
}

void ToastManager::backToCache(engine::GameObject& object) {
  // Kept under this object while unused, so the next scene can still use it.
  object.transform().SetParent(&transform(), false);
  pools.Give(object);
}

}  // namespace kelvora
