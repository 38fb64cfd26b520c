// SPDX-License-Identifier: MIT
// Playback of tweens and sequences (loops, callbacks, nesting) and the handle
// that controls them.
#include "engine/tween/tween.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/debug.h"
#include "engine/tween/tween_core.h"

namespace engine {
namespace detail {

namespace {
// Bounds the callbacks one frame can fire when a very short looping tween
// meets a long frame; the values themselves are exact either way.
constexpr int kMaxStepCallbacksPerUpdate = 100;
}  // namespace

// Total length in seconds: the delay counts once, the duration once per loop. A delay of 0.5, a
// duration of 2 and 3 loops give 6.5. Loops below 1 count as one.
double TweenCore::FullDuration() const {
  if (infinite()) return std::numeric_limits<double>::infinity();
  return static_cast<double>(delay) + static_cast<double>(duration) * std::max(loops, 1);
}

// A tween with no tracked target counts as alive.
bool TweenCore::TargetsAlive() const { return !targetLiveness || targetLiveness->alive; }

// A custom curve wins over the ease enum, which is why SetEase(Ease) has to clear it.
float TweenCore::Progress(float t) const { return customEase ? customEase(t) : EvaluateEase(ease, t, overshoot); }

// Returns false when the callback killed the tween, which tells the caller to stop touching its
// state and fire nothing more.
bool TweenCore::Fire(const TweenCallback& fn) {
  if (fn) {
    // A copy: the callback may replace itself on this tween.
    TweenCallback call = fn;
    call();
  }
  return !killed;
}

// Moves the tween to an absolute time, where 0 is the start of the delay. The order is fixed:
// Startup and onStart on first leaving the delay, then Apply, onUpdate, one onStepComplete per
// finished loop, and onComplete last. User code can run at each of these points, so killed is
// checked after each one.
void TweenCore::Goto(double to) {
  if (killed) return;
  to = std::clamp(to, 0.0, FullDuration());
  // The rendered flag lets a first call through even when the target time equals the initial
  // position.
  if (rendered && to == position) return;
  const double previous = position;
  position = to;
  rendered = true;

  // The check on the previous position writes the start value once, on the way back in, and not on
  // each further step inside the delay. Clearing completedLoops lets the loop callbacks fire again
  // on the next pass.
  if (to < delay) {
    // Only a sequence playing backwards brings a started tween back into its delay.
    if (started && previous >= delay) {
      Apply(0.0f, 0);
      completedLoops = 0;
    }
    complete = false;
    return;
  }
  // Start values are read here and not at creation, so the tween begins from whatever the object
  // holds when the delay ends. The flag is set first, so a nested Goto from onStart does not start
  // it twice.
  if (!started) {
    started = true;
    Startup();
    if (!Fire(onStart)) return;
  }

  const double t = to - delay;
  const int total = infinite() ? INT_MAX : std::max(loops, 1);
  int loop = 0;
  double local = 0;
  bool finished = false;
  // A zero duration finishes at once on its last loop, which also keeps the division below away
  // from zero.
  if (duration <= 0) {
    loop = total - 1;
    finished = true;
  } else if (!infinite() && t >= static_cast<double>(duration) * total) {
    // The index of the last loop decides where a Yoyo tween rests: with 2 loops it is 1, an odd
    // and so backward loop, and the final value is the start value.
    loop = total - 1;
    local = duration;
    finished = true;
  } else {
    // With a duration of 2 and t at 5, n is 2 and local is 1, halfway through the third loop. The
    // index is capped before the cast because a double beyond the int range cannot be converted,
    // while local uses the uncapped n and so stays inside its loop.
    const double n = std::floor(t / duration);
    loop = n >= INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(n);
    local = t - n * duration;
  }
  const bool backwards = loopType == LoopType::Yoyo && loop % 2 == 1;
  float progress;
  if (finished) {
    // Exact end values, whatever the curve computes at 1.
    progress = backwards ? 0.0f : 1.0f;
  } else {
    float norm = duration > 0 ? static_cast<float>(local / duration) : 1.0f;
    // Time is mirrored before easing, so a backward loop retraces the forward curve exactly
    // instead of easing afresh from the other end.
    if (backwards) norm = 1.0f - norm;
    progress = Progress(norm);
  }
  Apply(progress, loop);
  // The setter, or a callback inside a sequence, may have killed this tween.
  if (killed) return;
  if (!Fire(onUpdate)) return;

  // While loop index 2 plays, two loops are complete. Going from index 0 to 2 in one frame gives
  // two steps; moving backwards gives a negative count, which fires nothing but still lowers
  // completedLoops.
  const int nowCompleted = finished ? total : loop;
  const int steps = nowCompleted - completedLoops;
  completedLoops = nowCompleted;
  for (int i = 0; i < std::min(steps, kMaxStepCallbacksPerUpdate); ++i) {
    if (!Fire(onStepComplete)) return;
  }
  // Fires on the change to finished and not on later calls at the end. Moving back before the end
  // clears the flag, so onComplete can fire again.
  if (finished && !complete) {
    complete = true;
    Fire(onComplete);
  } else if (!finished) {
    complete = false;
  }
}

// Writes the start value back if one was ever read. The started flag stays set, so a replay reuses
// the captured start values and does not fire onStart again.
void TweenCore::Rewind() {
  if (started) Apply(0.0f, 0);
  position = 0;
  completedLoops = 0;
  complete = false;
  rendered = started;
}

void TweenCore::MarkKilled(bool fireOnKill) {
  if (killed) return;
  // Set before the callback runs, so a kill from inside onKill returns at once and onKill fires at
  // most once.
  killed = true;
  playing = false;
  if (fireOnKill && onKill) {
    TweenCallback call = onKill;
    call();
  }
}

// ---- sequences ----

bool SequenceCore::TargetsAlive() const {
  // One child whose target is gone makes the whole sequence report dead, and Restart and Complete
  // then kill it. Callback entries have no tween and are skipped.
  if (!TweenCore::TargetsAlive()) return false;
  for (const Entry& e : entries_) {
    if (e.tween && !e.tween->TargetsAlive()) return false;
  }
  return true;
}

// A key set on a child also matches the sequence, so a search by that key selects the whole
// timeline. HasId works the same way.
bool SequenceCore::HasTarget(const void* key) const {
  if (TweenCore::HasTarget(key)) return true;
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tween && e.tween->HasTarget(key); });
}

bool SequenceCore::HasId(const TweenId& wanted) const {
  if (TweenCore::HasId(wanted)) return true;
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tween && e.tween->HasId(wanted); });
}

// Children are marked first and without their own onKill, so their handles already read inactive
// when the sequence's onKill runs.
void SequenceCore::MarkKilled(bool fireOnKill) {
  if (killed) return;
  for (Entry& e : entries_) {
    if (e.tween) e.tween->MarkKilled(false);
  }
  TweenCore::MarkKilled(fireOnKill);
}

// Takes shared ownership of the child and places it at the given time, or changes nothing and
// returns false when locked. Entries stay in insertion order until the first Apply sorts them.
bool SequenceCore::Add(std::shared_ptr<TweenCore> tween, double at) {
  if (locked()) return false;
  // Inside a sequence a tween plays a known number of times.
  if (tween->loops < 0) tween->loops = 1;
  // Marks the child as nested, which makes RejectNested refuse direct control through its handle.
  tween->parent = this;
  entries_.push_back({std::max(0.0, at), std::move(tween), {}});
  UpdateDuration();
  return true;
}

bool SequenceCore::AddCallback(TweenCallback fn, double at) {
  if (locked()) return false;
  entries_.push_back({std::max(0.0, at), nullptr, std::move(fn)});
  UpdateDuration();
  return true;
}

// Makes room at the front. lastAppendAt moves too, so a later Join still lines up with the same
// item.
void SequenceCore::Shift(double seconds) {
  for (Entry& e : entries_) e.at += seconds;
  duration = static_cast<float>(duration + seconds);
  lastAppendAt += seconds;
}

void SequenceCore::UpdateDuration() {
  // Starts from the present duration, so the timeline never shrinks here and the empty time left
  // by AppendInterval survives.
  double end = duration;
  for (const Entry& e : entries_) end = std::max(end, e.end());
  duration = static_cast<float>(end);
}

void SequenceCore::Rewind() {
  // Last item first, so the first one's start values are what remains.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->tween) it->tween->Rewind();
  }
  // Before any item, since item times are at least 0. A callback at exactly 0 is therefore crossed
  // again on the next run.
  playhead_ = -1;
  lastLoop_ = 0;
  position = 0;
  completedLoops = 0;
  complete = false;
  rendered = started;
}

// Turns the eased progress of the sequence into a playhead in seconds and renders the children
// there.
void SequenceCore::Apply(float progress, int loop) {
  if (!sorted_) {
    // A stable sort keeps items with equal times in the order they were added. Once is enough,
    // because a started sequence accepts no more items.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
    sorted_ = true;
  }
  // Clamped because an overshooting ease can leave 0 to 1: a progress of 1.1 on a 4 second
  // timeline stays at 4.
  const double playhead = std::clamp(static_cast<double>(progress) * duration, 0.0, static_cast<double>(duration));
  if (loop != lastLoop_) {
    if (loop > lastLoop_) {
      // Finish the loop we were in before the next one begins.
      const bool wasBackwards = loopType == LoopType::Yoyo && lastLoop_ % 2 == 1;
      // Without this, items near the end of the old loop would be missed when a frame steps over
      // the boundary. A frame that jumps several loops finishes just the one it was in; the loops
      // between are not played.
      RenderChildren(wasBackwards ? 0.0 : duration);
      if (killed) return;
      // A Yoyo loop continues from the end it has just reached, so its children are not rewound.
      // Other loop types start over from the first item's start values.
      if (loopType != LoopType::Yoyo) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
          if (it->tween) it->tween->Rewind();
        }
        playhead_ = -1;
      }
    }
    lastLoop_ = loop;
  }
  RenderChildren(playhead);
}

// Moves the playhead and brings each child to its own local time. Forward it visits items in time
// order, backward in reverse, so where two items drive the same value the one nearest in the
// direction of travel has the last word. The loop stops once a callback kills the sequence.
void SequenceCore::RenderChildren(double playhead) {
  const bool forward = playhead >= playhead_;
  const double from = playhead_;
  auto visit = [&](Entry& e) {
    if (!e.tween) {
      // The interval leaves out the old playhead and includes the new one. Moving from 1.5 to 2
      // fires a callback at 2; moving on to 2.5, or back to 1, does not fire it again.
      const bool passed = forward ? (from < e.at && e.at <= playhead) : (playhead <= e.at && e.at < from);
      if (passed) {
        TweenCallback call = e.callback;
        if (call) call();
      }
      return;
    }
    const double local = playhead - e.at;
    // Not reached yet: it reads its start values only when it is.
    if (local < 0 && !e.tween->started) return;
    // For a started child a negative local time is clamped to 0 by Goto, which returns it to its
    // start.
    e.tween->Goto(local);
  };
  if (forward) {
    for (std::size_t i = 0; i < entries_.size() && !killed; ++i) visit(entries_[i]);
  } else {
    for (std::size_t i = entries_.size(); i-- > 0 && !killed;) visit(entries_[i]);
  }
  playhead_ = playhead;
}

// ---- rotation, jump, shake ----

namespace {
// Maps an angle difference to the equivalent turn within ±180: 270 becomes -90 and -200 becomes
// 160. Exactly ±180 keeps its sign.
float WrapSigned180(float degrees) {
  float r = std::fmod(degrees, 360.0f);
  if (r > 180.0f) r -= 360.0f;
  if (r < -180.0f) r += 360.0f;
  return r;
}

// SplitMix64: a tiny, well-mixed generator; the same seed gives the same shake.
class ShakeRandom {
 public:
  explicit ShakeRandom(std::uint64_t seed) : state_(seed) {}
  // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and stays
  // below 1.
  float Next01() { return static_cast<float>(Next() >> 40) / static_cast<float>(1ull << 24); }
  float Range(float lo, float hi) { return lo + (hi - lo) * Next01(); }

 private:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

Vector3 Rounded(Vector3 v) { return {std::round(v.x), std::round(v.y), std::round(v.z)}; }
}  // namespace

// Captures the start rotation and works out the change that one full play applies.
void RotateTween::Startup() {
  startRotation_ = getter_();
  startEuler_ = startRotation_.eulerAngles();
  switch (mode_) {
    case RotateMode::Fast: {
      const Vector3 end = relative ? startEuler_ + end_ : end_;
      // From 10 to 350 the plain difference is 340, wrapped to -20, so the turn goes the short
      // way. A relative end goes through the same wrap.
      change_ = {WrapSigned180(end.x - startEuler_.x), WrapSigned180(end.y - startEuler_.y),
                 WrapSigned180(end.z - startEuler_.z)};
      break;
    }
    case RotateMode::FastBeyond360:
      change_ = relative ? end_ : end_ - startEuler_;
      break;
    case RotateMode::WorldAxisAdd:
    case RotateMode::LocalAxisAdd:
      // The end value is the turn itself here, so the relative flag makes no difference in these
      // two modes.
      change_ = end_;
      break;
  }
}

void RotateTween::Apply(float progress, int loop) {
  // Whole changes from finished loops plus the current part: 2 increments at progress 0.5 give 2.5
  // times the change. The result is built from the start rotation each time, so rounding errors do
  // not pile up over frames.
  const float amount = static_cast<float>(Increments(loop)) + progress;
  switch (mode_) {
    case RotateMode::Fast:
    case RotateMode::FastBeyond360:
      setter_(Quaternion::Euler(startEuler_ + change_ * amount));
      break;
    case RotateMode::WorldAxisAdd:
      // The order of the product picks the axes: the added turn on the left works about the outer
      // axes, on the right, as below, about the object's own.
      setter_((Quaternion::Euler(change_ * amount) * startRotation_).Normalized());
      break;
    case RotateMode::LocalAxisAdd:
      setter_((startRotation_ * Quaternion::Euler(change_ * amount)).Normalized());
      break;
  }
}

void JumpTween::Startup() {
  start_ = getter_();
  change_ = (relative ? start_ + end_ : end_) - start_;
}

void JumpTween::Apply(float progress, int loop) {
  const Vector3 base = start_ + change_ * (static_cast<float>(Increments(loop)) + progress);
  // Each jump is a parabola over its share of the (eased) progress.
  const float p = mathf::Clamp01(progress) * static_cast<float>(jumps_);
  float s = p - std::floor(p);
  if (p >= static_cast<float>(jumps_)) s = 0;
  const float arc = 4.0f * s * (1.0f - s);
  Vector3 value = base + Vector3::up() * (power_ * arc);
  if (snapping_) value = Rounded(value);
  setter_(value);
}

// Builds the whole shake in advance as a table of offsets with zero at both ends; Apply then just
// interpolates. At 10 shakes a second for 0.5 seconds there are 5 segments and 6 offsets, 4 of
// them random. The minimum of 2 guarantees at least one real offset.
void ShakeTween::Startup() {
  start_ = getter_();
  const int shakes = std::max(2, static_cast<int>(static_cast<float>(settings_.vibrato) * duration));
  const float randomness = std::clamp(settings_.randomness, 0.0f, 180.0f);
  const Vector3 strength{std::fabs(settings_.strength.x), std::fabs(settings_.strength.y),
                         std::fabs(settings_.strength.z)};
  // Seeded from the tween's serial, so the same serial gives the same shake.
  ShakeRandom random(serial * 0x2545F4914F6CDD1Dull + 1);
  offsets_.assign(1, Vector3{});
  float angle = random.Range(0.0f, 360.0f);
  for (int i = 1; i < shakes; ++i) {
    // Turns back the other way, then strays. From 30 degrees with a randomness of 90 the next
    // angle lies between -240 and -60.
    if (i > 1) angle = angle - 180.0f + random.Range(-randomness, randomness);
    const float rad = angle * kDeg2Rad;
    Vector3 dir{std::cos(rad), std::sin(rad), 0};
    if (strength.z > 0) {
      const float z = random.Range(-1.0f, 1.0f);
      // Shrinks the flat part so that the direction keeps unit length once z is added.
      const float planar = std::sqrt(1.0f - z * z);
      dir = {dir.x * planar, dir.y * planar, z};
    }
    // With 5 shakes the offsets are scaled by 0.8, 0.6, 0.4 and 0.2 before the closing zero.
    const float fade = settings_.fadeOut ? static_cast<float>(shakes - i) / static_cast<float>(shakes) : 1.0f;
    Vector3 offset = Vector3::Scale(dir, strength) * fade;
    if (settings_.snapping) offset = Rounded(offset);
    offsets_.push_back(offset);
  }
  offsets_.push_back(Vector3{});
}

void ShakeTween::Apply(float progress, int /*loop*/) {
  progress = mathf::Clamp01(progress);
  // Both ends write the exact start value, without rounding even when snapping.
  if (progress >= 1.0f || progress <= 0.0f || offsets_.size() < 2) {
    setter_(start_);
    return;
  }
  const float segments = static_cast<float>(offsets_.size() - 1);
  const float at = progress * segments;
  // Six offsets at progress 0.5 give 2.5: index 2, blended halfway towards index 3. The limit
  // keeps index + 1 inside the table.
  const auto index = std::min(static_cast<std::size_t>(at), offsets_.size() - 2);
  const float frac = at - static_cast<float>(index);
  Vector3 value = start_ + Vector3::LerpUnclamped(offsets_[index], offsets_[index + 1], frac);
  if (settings_.snapping) value = Rounded(value);
  setter_(value);
}

}  // namespace detail

// ---- handles ----

namespace {
// Returns true when the caller must stop because a parent sequence drives this tween.
bool RejectNested(const detail::TweenCore& c, const char* what) {
  if (!c.parent) return false;
  Debug::LogWarning(std::string("Tween: ") + what + " ignored on a tween inside a sequence");
  return true;
}
}  // namespace

template <class Self>
detail::TweenCore* TweenControls<Self>::live() const {
  auto shared = core_.lock();
  // The manager or the parent sequence keeps it alive; a raw pointer for this call is safe.
  return shared && !shared->killed ? shared.get() : nullptr;
}

template <class Self>
bool TweenControls<Self>::IsActive() const {
  return live() != nullptr;
}
// Goto leaves the playing flag set on completion, so complete has to be checked as well.
template <class Self>
bool TweenControls<Self>::IsPlaying() const {
  auto* c = live();
  return c && c->playing && !c->complete;
}
template <class Self>
bool TweenControls<Self>::IsComplete() const {
  auto* c = live();
  return c && c->complete;
}
// The position includes the delay, so it is subtracted, and the time spent waiting reads as 0.
template <class Self>
float TweenControls<Self>::Elapsed() const {
  auto* c = live();
  return c ? static_cast<float>(std::max(0.0, c->position - c->delay)) : 0.0f;
}
template <class Self>
float TweenControls<Self>::Duration() const {
  auto* c = live();
  if (!c) return 0.0f;
  return c->infinite() ? std::numeric_limits<float>::infinity() : c->duration * std::max(c->loops, 1);
}
template <class Self>
int TweenControls<Self>::CompletedLoops() const {
  auto* c = live();
  return c ? c->completedLoops : 0;
}

template <class Self>
Self& TweenControls<Self>::SetEase(Ease ease, float overshoot) {
  if (auto* c = live()) {
    c->ease = ease;
    c->overshoot = overshoot;
    c->customEase = nullptr;
  }
  return self();
}
// An empty function falls back to the ease set earlier.
template <class Self>
Self& TweenControls<Self>::SetEase(EaseFunction curve) {
  if (auto* c = live()) c->customEase = std::move(curve);
  return self();
}
template <class Self>
Self& TweenControls<Self>::SetDelay(float seconds) {
  if (auto* c = live()) {
    if (c->locked()) {
      Debug::LogWarning("Tween: SetDelay ignored once started or in a sequence");
    } else {
      c->delay = std::max(0.0f, seconds);
    }
  }
  return self();
}
// Any negative count is stored as -1, and 0 becomes 1.
template <class Self>
Self& TweenControls<Self>::SetLoops(int count, LoopType type) {
  if (auto* c = live()) {
    if (c->locked()) {
      Debug::LogWarning("Tween: SetLoops ignored once started or in a sequence");
    } else {
      c->loops = count < 0 ? -1 : std::max(1, count);
      c->loopType = type;
    }
  }
  return self();
}
template <class Self>
Self& TweenControls<Self>::SetId(TweenId id) {
  if (auto* c = live()) c->id = std::move(id);
  return self();
}
// The key is the address of the Object part, which can differ from the address of the full object
// when Object is not its first base. A null target clears both the key and the tracking.
template <class Self>
Self& TweenControls<Self>::SetTarget(const Object* target) {
  if (auto* c = live()) {
    c->targetKey = static_cast<const void*>(target);
    c->targetLiveness = target ? target->liveness() : nullptr;
  }
  return self();
}
// Drops the tracking left by an earlier Object target, so that object's end no longer affects this
// tween.
template <class Self>
Self& TweenControls<Self>::SetTarget(const void* key) {
  if (auto* c = live()) {
    c->targetKey = key;
    c->targetLiveness = nullptr;
  }
  return self();
}
template <class Self>
Self& TweenControls<Self>::SetUpdate(bool independentUpdate) {
  if (auto* c = live()) c->independentUpdate = independentUpdate;
  return self();
}
template <class Self>
Self& TweenControls<Self>::SetAutoKill(bool autoKill) {
  if (auto* c = live()) c->autoKill = autoKill;
  return self();
}
// Unlike delay and loops this checks started, not locked, so it still works on a tween already in
// a sequence until that tween begins. The flag is read once, in Startup.
template <class Self>
Self& TweenControls<Self>::SetRelative(bool relative) {
  if (auto* c = live()) {
    if (c->started) {
      Debug::LogWarning("Tween: SetRelative ignored once started");
    } else {
      c->relative = relative;
    }
  }
  return self();
}

// Each generated setter replaces the earlier callback; callbacks do not add up.
#define KELVORA_TWEEN_CALLBACK_SETTER(Name, field)        \
  template <class Self>                                   \
  Self& TweenControls<Self>::Name(TweenCallback fn) {     \
    if (auto* c = live()) c->field = std::move(fn);       \
    return self();                                        \
  }
KELVORA_TWEEN_CALLBACK_SETTER(OnStart, onStart)
KELVORA_TWEEN_CALLBACK_SETTER(OnUpdate, onUpdate)
KELVORA_TWEEN_CALLBACK_SETTER(OnStepComplete, onStepComplete)
KELVORA_TWEEN_CALLBACK_SETTER(OnComplete, onComplete)
KELVORA_TWEEN_CALLBACK_SETTER(OnKill, onKill)
#undef KELVORA_TWEEN_CALLBACK_SETTER

template <class Self>
void TweenControls<Self>::Play() {
  auto* c = live();
  if (!c || RejectNested(*c, "Play")) return;
  c->playing = true;
}
template <class Self>
void TweenControls<Self>::Pause() {
  auto* c = live();
  if (!c || RejectNested(*c, "Pause")) return;
  c->playing = false;
}
template <class Self>
void TweenControls<Self>::Restart(bool includeDelay) {
  auto shared = core_.lock();
  if (!shared || shared->killed || RejectNested(*shared, "Restart")) return;
  // Rewinding would write start values through the setter into a destroyed object, so the tween is
  // killed instead.
  if (!shared->TargetsAlive()) {
    shared->MarkKilled(true);
    return;
  }
  shared->Rewind();
  if (!includeDelay && shared->delay > 0) {
    // Skips the wait by placing the position at the end of the delay; nothing is rendered until
    // the next Goto.
    shared->position = shared->delay;
  }
  shared->playing = true;
}
template <class Self>
void TweenControls<Self>::Complete() {
  auto shared = core_.lock();
  if (!shared || shared->killed || RejectNested(*shared, "Complete") || shared->infinite()) return;
  if (!shared->TargetsAlive()) {
    shared->MarkKilled(true);
    return;
  }
  shared->Goto(shared->FullDuration());
  // If onComplete restarted the tween, the rewind has cleared complete and the tween lives on.
  if (shared->complete && shared->autoKill) shared->MarkKilled(true);
}
template <class Self>
void TweenControls<Self>::Kill(bool complete) {
  auto shared = core_.lock();
  if (!shared || shared->killed || RejectNested(*shared, "Kill")) return;
  // Must run before the kill, because Goto ignores a killed tween. The end value and completion
  // callbacks therefore come before onKill.
  if (complete && !shared->infinite() && shared->TargetsAlive()) shared->Goto(shared->FullDuration());
  shared->MarkKilled(true);
}

// The member templates are defined in this source file and the header declares these two
// instantiations extern, so another handle type would need its own line in both places.
template class TweenControls<TweenHandle>;
template class TweenControls<Sequence>;

// ---- sequence building ----

Sequence& Sequence::Add(const std::weak_ptr<detail::TweenCore>& tween, Place place, float at) {
  // The cast relies on a Sequence handle wrapping a SequenceCore.
  auto* seq = static_cast<detail::SequenceCore*>(live());
  if (!seq) return *this;
  auto child = tween.lock();
  if (!child || child->killed) {
    Debug::LogWarning("Sequence: a killed or empty tween cannot be added");
    return *this;
  }
  // Refusing itself, nested and started tweens gives each child one parent and start values that
  // are still unread.
  if (child.get() == seq || child->parent || child->started) {
    Debug::LogWarning("Sequence: a tween that already started or is in a sequence cannot be added");
    return *this;
  }
  if (seq->locked()) {
    Debug::LogWarning("Sequence: items cannot be added once it started or is nested");
    return *this;
  }
  double when = 0;
  switch (place) {
    case Place::Append: when = seq->duration; break;
    case Place::Join: when = seq->lastAppendAt; break;
    case Place::Insert: when = std::max(0.0f, at); break;
    case Place::Prepend: {
      // Done here as well as in SequenceCore::Add, because the shift below needs a finite length.
      if (child->loops < 0) child->loops = 1;
      seq->Shift(child->FullDuration());
      when = 0;
      break;
    }
  }
  // Insert and Prepend move this mark too, so a Join that follows starts together with the item
  // just placed.
  if (seq->Add(child, when)) seq->lastAppendAt = when;
  return *this;
}

Sequence& Sequence::Append(const TweenHandle& tween) { return Add(tween.core(), Place::Append, 0); }
Sequence& Sequence::Append(const Sequence& sequence) { return Add(sequence.core(), Place::Append, 0); }
Sequence& Sequence::Join(const TweenHandle& tween) { return Add(tween.core(), Place::Join, 0); }
Sequence& Sequence::Join(const Sequence& sequence) { return Add(sequence.core(), Place::Join, 0); }
Sequence& Sequence::Insert(float atSeconds, const TweenHandle& tween) {
  return Add(tween.core(), Place::Insert, atSeconds);
}
Sequence& Sequence::Insert(float atSeconds, const Sequence& sequence) {
  return Add(sequence.core(), Place::Insert, atSeconds);
}
Sequence& Sequence::Prepend(const TweenHandle& tween) { return Add(tween.core(), Place::Prepend, 0); }
Sequence& Sequence::Prepend(const Sequence& sequence) { return Add(sequence.core(), Place::Prepend, 0); }

Sequence& Sequence::AppendInterval(float seconds) {
  auto* seq = static_cast<detail::SequenceCore*>(live());
  if (!seq || seq->locked()) return *this;
  // Marks the start of the gap: after a 2 second timeline gains a 1 second interval, Append places
  // at 3 but Join at 2.
  seq->lastAppendAt = seq->duration;
  seq->duration += std::max(0.0f, seconds);
  return *this;
}
Sequence& Sequence::PrependInterval(float seconds) {
  auto* seq = static_cast<detail::SequenceCore*>(live());
  if (!seq || seq->locked()) return *this;
  seq->Shift(std::max(0.0f, seconds));
  return *this;
}
Sequence& Sequence::AppendCallback(TweenCallback fn) {
  auto* seq = static_cast<detail::SequenceCore*>(live());
  if (!seq) return *this;
  const double at = seq->duration;
  // A following Join starts at the moment of this callback. InsertCallback leaves the mark alone.
  if (seq->AddCallback(std::move(fn), at)) seq->lastAppendAt = at;
  return *this;
}
Sequence& Sequence::InsertCallback(float atSeconds, TweenCallback fn) {
  auto* seq = static_cast<detail::SequenceCore*>(live());
  if (seq) seq->AddCallback(std::move(fn), std::max(0.0f, atSeconds));
  return *this;
}

}  // namespace engine
