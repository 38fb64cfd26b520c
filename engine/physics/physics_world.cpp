// SPDX-License-Identifier: MIT
// The physics world on Bullet: building Bullet objects from colliders and
// bodies, the two-way transform sync, the fixed step, and contact reports.
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug.h"
#include "engine/physics/detail/world_impl.h"
#include "engine/tween/tweens.h"

namespace engine {

// ---- the service ----

PhysicsWorld& PhysicsWorld::Get() {
  // The service is looked up on every call and not cached, so each runtime gets its own world,
  // made on first use.
  Runtime& runtime = Runtime::Get();
  if (auto* existing = runtime.GetService<PhysicsWorld>()) return *existing;
  return runtime.AddService<PhysicsWorld>();
}

PhysicsWorld* PhysicsWorld::Find() {
  // Unlike Get, this adds nothing and may return null. Colliders use it on their way out, when the
  // runtime or its world may already be gone.
  Runtime* runtime = Runtime::Current();
  return runtime ? runtime->GetService<PhysicsWorld>() : nullptr;
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<detail::PhysicsWorldImpl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

Vector3 PhysicsWorld::gravity() const { return impl_->gravity; }
// Only stored here. ApplyBodySettings copies it into the dynamic bodies at the next fixed step.
void PhysicsWorld::SetGravity(Vector3 g) { impl_->gravity = g; }
int PhysicsWorld::objectCount() const { return impl_->objectCount(); }
int PhysicsWorld::contactCount() const { return impl_->contactCount(); }

void PhysicsWorld::OnFixedStep() {
  const float dt = Time::fixedDeltaTime();
  // A zero step would leave nothing to integrate, and velocities from movement are divided by the
  // step. Pending forces stay queued until a step with a positive length.
  if (dt > 0) impl_->FixedStep(dt);
}
void PhysicsWorld::OnFrameEnd() { impl_->FrameEnd(Time::deltaTime()); }
void PhysicsWorld::OnShutdown() { impl_->Shutdown(); }

void PhysicsWorld::Register(Collider& c) { impl_->Register(c); }
void PhysicsWorld::Unregister(Collider& c) { impl_->Unregister(c); }
void PhysicsWorld::Register(Rigidbody& rb) { impl_->Register(rb); }
void PhysicsWorld::Unregister(Rigidbody& rb) { impl_->Unregister(rb); }

namespace detail {
namespace {

// Broadphase groups: static objects never pair with each other.
constexpr int kBodyGroup = 1;
constexpr int kStaticGroup = 2;
// Sizes below this are raised to it, so no shape is degenerate.
constexpr float kMinExtent = 1e-4f;

// Pairs the broadphase lets through: group rules, and never two parts of one body.
class PairFilter final : public btOverlapFilterCallback {
 public:
  // An installed filter callback replaces Bullet's own group and mask test, so that test has to be
  // repeated here, in both directions.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask)) return false;
    if (!(p1->m_collisionFilterGroup & p0->m_collisionFilterMask)) return false;
    const auto* e0 = static_cast<const PhysicsEntry*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
    const auto* e1 = static_cast<const PhysicsEntry*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
    // A body and the triggers riding on it are separate entries with the same Rigidbody. The
    // pointer is only compared, never followed, so it does no harm if the component is gone.
    if (e0 && e1 && e0->rigidbodyRaw && e0->rigidbodyRaw == e1->rigidbodyRaw) return false;
    return true;
  }
};

// Bullet multiplies restitution and friction; our materials combine by mode.
// Each leaf shape points at its collider's material.
bool CombineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int, int) {
  // For a compound, the wrapper holds the child shape that was hit, so this finds the material of
  // that one collider. Build points each shape at its element of the entry's materials.
  const auto* m0 = static_cast<const PhysicMaterial*>(w0->getCollisionShape()->getUserPointer());
  const auto* m1 = static_cast<const PhysicMaterial*>(w1->getCollisionShape()->getUserPointer());
  // Without both materials, the values Bullet has already computed for the point stand.
  if (!m0 || !m1) return false;
  cp.m_combinedFriction =
      std::max(0.0f, PhysicMaterial::Combine(m0->friction, m0->frictionCombine, m1->friction, m1->frictionCombine));
  cp.m_combinedRestitution = std::clamp(
      PhysicMaterial::Combine(m0->bounciness, m0->bounceCombine, m1->bounciness, m1->bounceCombine), 0.0f, 1.0f);
  return false;
}

// Takes the size without its sign and keeps it off zero, so mirrored scales and empty sizes still
// give a usable shape.
float Positive(float v) { return std::max(kMinExtent, std::fabs(v)); }

std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape& s, Vector3 scale) {
  const Vector3 a{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  switch (s.kind) {
    case ColliderShape::Kind::Sphere:
      // A sphere cannot be stretched, so the largest axis scale counts: radius 0.5 under scale (1,
      // 3, 2) becomes 1.5.
      return std::make_unique<btSphereShape>(Positive(s.radius * std::max({a.x, a.y, a.z})));
    case ColliderShape::Kind::Box: {
      const btVector3 half(Positive(s.size.x * a.x) * 0.5f, Positive(s.size.y * a.y) * 0.5f,
                           Positive(s.size.z * a.z) * 0.5f);
      auto box = std::make_unique<btBoxShape>(half);
      // Bullet's margin lies inside the box; thin boxes (rim pieces) need a thinner one.
      box->setMargin(std::min(btScalar(0.04), half.minAxis() * btScalar(0.5)));
      return box;
    }
    case ColliderShape::Kind::Capsule: {
      // The radius grows with the larger of the two scales across the axis, the height with the
      // scale along it. Directions outside 0 to 2 are clamped.
      const int axis = std::clamp(s.direction, 0, 2);
      const float along = axis == 0 ? a.x : axis == 1 ? a.y : a.z;
      const float across = axis == 0 ? std::max(a.y, a.z) : axis == 1 ? std::max(a.x, a.z) : std::max(a.x, a.y);
      const float r = Positive(s.radius * across);
      // Bullet wants the length between the cap centres, while height is end to end. Radius 0.5
      // and height 2 along y under scale (1, 2, 3) give r = 1.5 and a cylinder of 4 - 3 = 1. A
      // capsule too short for its caps becomes a sphere.
      const float cylinder = std::max(0.0f, s.height * along - 2 * r);
      if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
      if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
      return std::make_unique<btCapsuleShape>(r, cylinder);
    }
  }
  return std::make_unique<btSphereShape>(kMinExtent);
}

// Half the shortest side of a shape's box in its own frame: a sphere's or capsule's radius,
// a box's thinnest half.
float SmallestHalfSize(const btCollisionShape& shape) {
  // The box is taken without rotation, so the result does not depend on how the object is turned.
  // Build keeps the smallest of these values as minExtent, which decides the number of sub-steps.
  btVector3 lo, hi;
  shape.getAabb(btTransform::getIdentity(), lo, hi);
  const btVector3 half = (hi - lo) * btScalar(0.5);
  return std::max(kMinExtent, std::min({half.x(), half.y(), half.z()}));
}

// Unity-style drag (v /= 1 + drag·dt per step) as Bullet damping (v *= (1 − b)^dt).
float DragToDamping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  // Solves (1 - b)^dt = 1 / (1 + drag * dt) for b. Drag 1 at dt 0.02 gives b = 1 - 1.02^-50, about
  // 0.63, which slows a body by the factor 1/1.02 per fixed step. The factors of several sub-steps
  // multiply to the same total.
  return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
}

Vector3 AngularVelocityBetween(Quaternion from, Quaternion to, float elapsed) {
  Quaternion d = (to * from.Inverse()).Normalized();
  // q and -q are the same rotation. Making w positive picks the shorter way round, so a small turn
  // is not reported as nearly a full one.
  if (d.w < 0) d = {-d.x, -d.y, -d.z, -d.w};
  const Vector3 axis{d.x, d.y, d.z};
  const float s = axis.Magnitude();
  if (s < 1e-9f || elapsed <= 0) return {};
  // s is the sine of half the angle, so dividing by it below normalizes the axis. A quarter turn
  // about y in 0.5 s has s = w = 0.707, an angle of 1.571 and a result of 3.14 rad/s about y.
  const float angle = 2.0f * std::atan2(s, d.w);
  return axis * (angle / (s * elapsed));
}

btVector3 LinearFactor(RigidbodyConstraints c) {
  // Bullet multiplies velocity changes by this factor per world axis: 0 blocks an axis, 1 leaves
  // it free.
  return {HasAny(c, RigidbodyConstraints::FreezePositionX) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezePositionY) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezePositionZ) ? 0.0f : 1.0f};
}
btVector3 AngularFactor(RigidbodyConstraints c) {
  return {HasAny(c, RigidbodyConstraints::FreezeRotationX) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezeRotationY) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezeRotationZ) ? 0.0f : 1.0f};
}

bool Tweened(const Transform& t) {
  // With no current runtime, or none of its tweens in use, nothing counts as tweened. WantedMotion
  // makes a tweened body kinematic, so that the simulation and the tween do not both drive it.
  Runtime* runtime = Runtime::Current();
  return runtime && runtime->GetService<Tweens>() && Tweens::IsTweening(&t);
}

// The active Rigidbody a collider moves with: on its object or the nearest above.
Rigidbody* AttachedBody(const Collider& c) {
  // Must choose the same body as Collider::attachedRigidbody: the nearest active one, starting at
  // the collider's own object.
  for (const Transform* t = &c.transform(); t; t = t->parent()) {
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
  }
  return nullptr;
}

bool Near(Vector3 a, Vector3 b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}
bool Near(Quaternion a, Quaternion b, float eps) {
  // The dot product is the cosine of half the angle between them, and its sign is dropped because
  // q and -q are the same rotation. An eps of 1e-6 lets about 0.16 degrees pass.
  return std::fabs(std::fabs(Quaternion::Dot(a, b)) - 1.0f) <= eps;
}

// A collider's pose in its owner's frame. Colliders on the owner itself are
// computed directly, so they compare exactly from step to step.
void LocalPose(const Collider& c, const ColliderShape& s, Vector3 scale, const GameObject& owner, Vector3& pos,
               Quaternion& rot) {
  if (&c.gameObject() == &owner) {
    // The Bullet body carries the owner's position and rotation but no scale, so the scale goes
    // into the offset. A centre of (0, 1, 0) under scale 2 sits at (0, 2, 0).
    pos = Vector3::Scale(s.center, scale);
    rot = Quaternion::identity();
    return;
  }
  const Transform& ot = owner.transform();
  const Quaternion inv = ot.rotation().Inverse();
  // The child's centre goes to world space with all scales applied, then back through the owner's
  // position and rotation only, since the body's frame is unscaled.
  pos = inv * (c.transform().TransformPoint(s.center) - ot.position());
  rot = (inv * c.transform().rotation()).Normalized();
}

}  // namespace

// ---- construction ----

PhysicsWorldImpl::PhysicsWorldImpl() {
  // The world keeps plain pointers to these parts, so they are made before it. The members are
  // declared in an order that destroys the world before them.
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                     config_.get());
  filter_ = std::make_unique<PairFilter>();
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  world_->setGravity(ToBt(gravity));
  // The last argument asks for the call before each internal step. PreTick needs that to replace
  // the velocities Bullet has just worked out for kinematic bodies.
  world_->setInternalTickCallback(&PhysicsWorldImpl::PreTick, this, true);
  // Penetration is resolved without adding energy, so bounces keep their height.
  world_->getSolverInfo().m_splitImpulse = 1;
  // Bullet's one global hook; stateless, so every world may set it.
  gContactAddedCallback = &CombineMaterials;
}

// Shutdown may have run before through OnShutdown. It then finds empty maps and does nothing.
// Otherwise it takes the bodies out of the Bullet world while that still exists.
PhysicsWorldImpl::~PhysicsWorldImpl() { Shutdown(); }

void PhysicsWorldImpl::Shutdown() {
  // Destroy hands the current velocities back to the Rigidbody components, so it runs before their
  // links are cut below.
  for (auto& [key, e] : entries_) Destroy(*e);
  entries_.clear();
  contacts_.clear();
  for (auto& [id, ref] : colliders_) {
    // With the flag cleared, a collider that is disabled or destroyed later does not try to
    // unregister again.
    if (Collider* c = ref.get()) c->registered_ = false;
  }
  for (auto& [id, ref] : rigidbodies_) {
    if (Rigidbody* rb = ref.get()) {
      rb->registered_ = false;
      rb->entry_ = nullptr;
    }
  }
  colliders_.clear();
  rigidbodies_.clear();
}

// ---- registration ----

void PhysicsWorldImpl::Register(Collider& c) {
  // Nothing is built yet. The dirty flag lets the next Rebuild handle all changes together, so
  // enabling ten colliders costs one rebuild. Registering twice only overwrites the same key.
  colliders_[c.GetInstanceID()] = Ref<Collider>(c);
  c.registered_ = true;
  dirty_ = true;
}

void PhysicsWorldImpl::Unregister(Collider& c) {
  // The whole entry holding the collider goes at once, because the component may be in its
  // destructor and its shape must not be simulated again. Its contacts stay recorded, so the next
  // CollectContacts reports them as exits to the other side.
  colliders_.erase(c.GetInstanceID());
  c.registered_ = false;
  // It leaves the simulation now; what remains of its object is rebuilt later.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& slots = it->second->slots;
    const bool holds = std::any_of(slots.begin(), slots.end(), [&](const ColliderSlot& s) { return s.id == c.GetInstanceID(); });
    if (holds) {
      Destroy(*it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  dirty_ = true;
}

void PhysicsWorldImpl::Register(Rigidbody& rb) {
  rigidbodies_[rb.GetInstanceID()] = Ref<Rigidbody>(rb);
  rb.registered_ = true;
  dirty_ = true;
}

void PhysicsWorldImpl::Unregister(Rigidbody& rb) {
  rigidbodies_.erase(rb.GetInstanceID());
  rb.registered_ = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Matches the body's own entry and also the triggers riding on it. Their colliders are still
    // registered, so the next Rebuild gives them new entries, as static ones or under a body
    // further up.
    if (it->second->rigidbodyRaw == &rb) {
      Destroy(*it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  dirty_ = true;
}

// ---- building ----

void PhysicsWorldImpl::Rebuild() {
  if (!dirty_) return;
  dirty_ = false;
  // First the wanted set of entries is worked out from the live components, then it is compared
  // with the existing one, and only the differences are destroyed or built. Unchanged objects keep
  // their Bullet state.
  std::map<EntryKey, Desired> desired;
  for (auto& [id, ref] : rigidbodies_) {
    Rigidbody* rb = ref.get();
    if (!rb || !rb->isActiveAndEnabled()) continue;
    desired[{static_cast<int>(EntryKind::Body), id}] = Desired{EntryKind::Body, id, &rb->gameObject(), rb, {}};
  }
  for (auto& [id, ref] : colliders_) {
    Collider* c = ref.get();
    if (!c || !c->isActiveAndEnabled()) continue;
    Rigidbody* rb = AttachedBody(*c);
    // An active body that has not registered yet has no entry to join. The collider is treated as
    // having none until the body registers and marks the world dirty again.
    if (rb && !rb->registered_) rb = nullptr;
    if (c->isTrigger) {
      desired[{static_cast<int>(EntryKind::Trigger), id}] = Desired{EntryKind::Trigger, id, &c->gameObject(), rb, {c}};
    } else if (rb) {
      // The first loop has already made this entry, since the body is both registered and active.
      // Without that, the index operator would add an empty one with no owner.
      desired[{static_cast<int>(EntryKind::Body), rb->GetInstanceID()}].colliders.push_back(c);
    } else {
      const std::uint64_t objectId = c->gameObject().GetInstanceID();
      // All solid colliders of one object without a body share one entry, keyed by the object. The
      // first of them creates it and later ones join.
      auto [it, added] = desired.try_emplace({static_cast<int>(EntryKind::Static), objectId},
                                             Desired{EntryKind::Static, objectId, &c->gameObject(), nullptr, {}});
      it->second.colliders.push_back(c);
    }
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    PhysicsEntry& e = *it->second;
    auto d = desired.find(it->first);
    bool same = d != desired.end() && e.owner.get() == d->second.owner && e.rigidbodyRaw == d->second.rigidbody &&
                e.slots.size() == d->second.colliders.size();
    // Both lists follow the collider map's ascending ids, so comparing them index by index is
    // enough.
    for (std::size_t i = 0; same && i < e.slots.size(); ++i) same = e.slots[i].id == d->second.colliders[i]->GetInstanceID();
    if (same) {
      // What is left in the wanted set after this loop is exactly what has to be built.
      desired.erase(d);
      ++it;
    } else {
      // Old entries go before new ones are made: Destroy stores the velocity in the Rigidbody, and
      // Build reads it from there. A body that gains a collider therefore keeps moving.
      Destroy(e);
      it = entries_.erase(it);
    }
  }
  for (auto& [key, d] : desired) {
    auto e = Build(d);
    AddToWorld(*e);
    entries_[key] = std::move(e);
  }
}

std::unique_ptr<PhysicsEntry> PhysicsWorldImpl::Build(const Desired& d) {
  auto e = std::make_unique<PhysicsEntry>();
  e->kind = d.kind;
  e->key = d.key;
  e->owner = Ref<GameObject>(d.owner);
  e->rigidbody = Ref<Rigidbody>(d.rigidbody);
  e->rigidbodyRaw = d.rigidbody;
  const Transform& ot = d.owner->transform();
  // Both reference poses start at the present pose, so a new object does not look as if it had
  // just moved there.
  e->lastPos = e->framePos = ot.position();
  e->lastRot = e->frameRot = ot.rotation();

  e->materials.resize(d.colliders.size());
  for (std::size_t i = 0; i < d.colliders.size(); ++i) {
    Collider& c = *d.colliders[i];
    ColliderSlot slot;
    slot.collider = Ref<Collider>(c);
    slot.id = c.GetInstanceID();
    slot.shape = c.shape();
    slot.scale = c.transform().lossyScale();
    slot.isTrigger = c.isTrigger;
    LocalPose(c, slot.shape, slot.scale, *d.owner, slot.localPos, slot.localRot);
    e->materials[i] = c.material;
    auto shape = MakeShape(slot.shape, slot.scale);
    shape->setUserPointer(&e->materials[i]);
    // Triggers stop nothing, so they do not count. An entry with no solid shape keeps minExtent at
    // 0, which SubstepsFor takes as a reason to skip it.
    if (!slot.isTrigger) {
      const float extent = SmallestHalfSize(*shape);
      e->minExtent = e->minExtent > 0 ? std::min(e->minExtent, extent) : extent;
    }
    e->shapes.push_back(std::move(shape));
    e->slots.push_back(std::move(slot));
  }
  // A lone collider with no offset can be the body's shape itself. Any other arrangement needs a
  // compound to hold the local poses, with children in the same order as the slots, because
  // SlotFor uses the child index as a slot index.
  const bool single = e->slots.size() == 1 && e->slots[0].localPos == Vector3::zero() &&
                      e->slots[0].localRot == Quaternion::identity();
  if (single) {
    e->rootShape = e->shapes[0].get();
  } else if (e->slots.empty()) {
    // A body with no solid collider still falls; it just touches nothing.
    e->shapes.push_back(std::make_unique<btSphereShape>(btScalar(0.01)));
    e->rootShape = e->shapes.back().get();
  } else {
    e->compound = std::make_unique<btCompoundShape>(true, static_cast<int>(e->slots.size()));
    for (std::size_t i = 0; i < e->slots.size(); ++i) {
      const btTransform local(ToBt(e->slots[i].localRot), ToBt(e->slots[i].localPos));
      e->compound->addChildShape(local, e->shapes[i].get());
    }
    e->rootShape = e->compound.get();
  }

  // Starts with no mass and no motion state. SetMotion supplies the mass later, and poses are
  // copied by hand in SyncMoved, Substep and WriteBack.
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e->rootShape);
  e->body = std::make_unique<btRigidBody>(info);
  e->body->setUserPointer(e.get());
  e->body->setWorldTransform(btTransform(ToBt(e->lastRot), ToBt(e->lastPos)));
  e->body->setInterpolationWorldTransform(e->body->getWorldTransform());
  // Bullet calls CombineMaterials only for contacts where one of the objects carries this flag. A
  // trigger also gets the flag that keeps its contacts recorded but never resolved.
  int flags = e->body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (d.kind == EntryKind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  e->body->setCollisionFlags(flags);
  // Gravity is set per body each step (useGravity, world changes while asleep).
  e->body->setFlags(e->body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  e->body->setSleepingThresholds(0.1f, 0.1f);
  e->body->setFriction(0.6f);

  Motion motion = Motion::Static;
  if (d.kind == EntryKind::Body) {
    motion = WantedMotion(*e);
    Rigidbody& rb = *d.rigidbody;
    rb.entry_ = e.get();
    // SetMotion below reads these through Velocity(), because the entry still counts as static at
    // that point. This is how a kinematic body takes over the stored velocity.
    e->trackedVelocity = rb.velocity_;
    e->trackedAngularVelocity = rb.angularVelocity_;
  } else if (d.kind == EntryKind::Trigger && d.rigidbody) {
    motion = Motion::Kinematic;  // rides on its body, following the collider each step
  }
  e->motion = Motion::Static;
  SetMotion(*e, motion);
  if (motion == Motion::Dynamic) {
    // Sets the stored velocities unmasked. ApplyBodySettings follows so that its constraint step
    // removes the parts along frozen axes.
    e->body->setLinearVelocity(ToBt(d.rigidbody->velocity_));
    e->body->setAngularVelocity(ToBt(d.rigidbody->angularVelocity_));
    ApplyBodySettings(*e);
  }
  return e;
}

void PhysicsWorldImpl::Destroy(PhysicsEntry& e) {
  // Saves the velocity for a later rebuild and takes the body out of the Bullet world. The memory
  // is freed only when the caller erases the entry. Triggers are left out here because they ride
  // on a Rigidbody that is not theirs to write to.
  if (Rigidbody* rb = e.rigidbody.get(); rb && e.kind == EntryKind::Body) {
    rb->velocity_ = e.Velocity();
    rb->angularVelocity_ = e.AngularVelocity();
    if (rb->entry_ == &e) rb->entry_ = nullptr;
  }
  RemoveFromWorld(e);
}

void PhysicsWorldImpl::AddToWorld(PhysicsEntry& e) {
  if (e.inWorld || !e.body) return;
  // Without a Rigidbody an entry meets bodies only, so two static objects, or a static trigger and
  // a wall, never pair. Entries with a Rigidbody, riding triggers included, meet both groups.
  int group = kStaticGroup, mask = kBodyGroup;
  if (e.kind == EntryKind::Body && e.slots.empty()) {
    // With no group and no mask, the placeholder sphere of a body without solid colliders pairs
    // with nothing.
    group = 0;
    mask = 0;
  } else if (e.rigidbodyRaw) {
    group = kBodyGroup;
    mask = kBodyGroup | kStaticGroup;
  }
  world_->addRigidBody(e.body.get(), group, mask);
  e.inWorld = true;
}

void PhysicsWorldImpl::RemoveFromWorld(PhysicsEntry& e) {
  if (!e.inWorld) return;
  world_->removeRigidBody(e.body.get());
  e.inWorld = false;
}

Motion PhysicsWorldImpl::WantedMotion(const PhysicsEntry& e) const {
  // Only bodies choose their motion from settings. A static object that SyncMoved has turned
  // kinematic keeps that until it is rebuilt.
  if (e.kind != EntryKind::Body) return e.motion;
  const Rigidbody* rb = e.rigidbody.get();
  if (!rb) return e.motion;
  return rb->isKinematic_ || Tweened(rb->transform()) ? Motion::Kinematic : Motion::Dynamic;
}

void PhysicsWorldImpl::RefreshMotion(PhysicsEntry& e) {
  if (e.kind != EntryKind::Body) return;
  const Motion wanted = WantedMotion(e);
  if (wanted != e.motion) SetMotion(e, wanted);
}

void PhysicsWorldImpl::SetMotion(PhysicsEntry& e, Motion m) {
  btRigidBody& b = *e.body;
  // Read before e.motion changes, since Velocity() uses the motion to choose between Bullet's
  // value and the tracked one.
  const Vector3 v = e.Velocity();
  const Vector3 w = e.AngularVelocity();
  const bool wasIn = e.inWorld;
  // Bullet sorts a body by its static flag when it is added, so a change of motion takes it out
  // first and puts it back at the end.
  RemoveFromWorld(e);
  e.motion = m;
  int flags = b.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  switch (m) {
    case Motion::Static:
      flags |= btCollisionObject::CF_STATIC_OBJECT;
      b.setMassProps(0, btVector3(0, 0, 0));
      b.setLinearVelocity(btVector3(0, 0, 0));
      b.setAngularVelocity(btVector3(0, 0, 0));
      e.trackedVelocity = e.trackedAngularVelocity = {};
      break;
    case Motion::Kinematic:
      flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
      b.setMassProps(0, btVector3(0, 0, 0));
      // A kinematic body must not fall asleep, or it would stop affecting what it touches while
      // its transform goes on moving.
      b.forceActivationState(DISABLE_DEACTIVATION);
      e.trackedVelocity = v;
      e.trackedAngularVelocity = w;
      break;
    case Motion::Dynamic:
      // Forced, because Bullet's ordinary state change is ignored while deactivation is disabled,
      // as it is after kinematic motion.
      b.forceActivationState(ACTIVE_TAG);
      b.setDeactivationTime(0);
      break;
  }
  // Comes after setMassProps, which marks a body with zero mass as static. A kinematic body must
  // not keep that mark.
  b.setCollisionFlags(flags);
  if (m == Motion::Dynamic) {
    // No real mass equals -1, so ApplyBodySettings is sure to set mass and inertia again after the
    // zero mass of the other motions.
    e.appliedMass = -1;  // mass and inertia set below
    ApplyBodySettings(e);
    b.setLinearVelocity(ToBt(v) * b.getLinearFactor());
    b.setAngularVelocity(ToBt(w) * b.getAngularFactor());
    // The pose it had while following its transform.
    b.setInterpolationWorldTransform(b.getWorldTransform());
  }
  b.updateInertiaTensor();
  if (wasIn) AddToWorld(e);
}

void PhysicsWorldImpl::ApplyBodySettings(PhysicsEntry& e) {
  Rigidbody* rb = e.rigidbody.get();
  if (!rb || e.kind != EntryKind::Body || e.motion != Motion::Dynamic) return;
  btRigidBody& b = *e.body;
  if (e.appliedMass != rb->mass_) {
    btVector3 inertia(0, 0, 0);
    // The placeholder sphere says nothing about the body's size, so a simple inertia stands in:
    // mass 2 gives 0.2 about each axis.
    if (e.slots.empty()) {
      inertia = btVector3(1, 1, 1) * (0.1f * rb->mass_);
    } else {
      e.rootShape->calculateLocalInertia(rb->mass_, inertia);
    }
    b.setMassProps(rb->mass_, inertia);
    b.updateInertiaTensor();
    e.appliedMass = rb->mass_;
  }
  b.setGravity(rb->useGravity_ ? ToBt(gravity) : btVector3(0, 0, 0));
  // Uses the length of the whole fixed step, not of a sub-step, so that drag per fixed step is the
  // same however finely it is divided.
  b.setDamping(DragToDamping(rb->drag_, lastStep), DragToDamping(rb->angularDrag_, lastStep));
  ApplyConstraints(e);
}

void PhysicsWorldImpl::ApplyConstraints(PhysicsEntry& e) {
  Rigidbody* rb = e.rigidbody.get();
  if (!rb || e.kind != EntryKind::Body) return;
  btRigidBody& b = *e.body;
  const btVector3 lin = LinearFactor(rb->constraints_);
  const btVector3 ang = AngularFactor(rb->constraints_);
  b.setLinearFactor(lin);
  b.setAngularFactor(ang);
  // The factors only block later changes, so speed already present along a frozen axis is removed
  // too. Freezing y on a body moving at (1, -5, 0) leaves (1, 0, 0). A kinematic body only gets
  // its factors.
  if (e.motion == Motion::Dynamic) {
    b.setLinearVelocity(b.getLinearVelocity() * lin);
    b.setAngularVelocity(b.getAngularVelocity() * ang);
  }
}

void PhysicsWorldImpl::SetVelocity(PhysicsEntry& e, Vector3 v) {
  if (e.motion == Motion::Dynamic) {
    e.body->setLinearVelocity(ToBt(v) * e.body->getLinearFactor());
    // Bullet does not wake a sleeping body when its velocity is set. Setting zero leaves it
    // asleep.
    if (v.SqrMagnitude() > 0) e.body->activate(true);
  } else {
    // Kept for PreTick, which passes it to Bullet. The next move of the transform replaces it, and
    // SetMotion hands it over if the body turns dynamic.
    e.trackedVelocity = v;
  }
}

void PhysicsWorldImpl::SetAngularVelocity(PhysicsEntry& e, Vector3 w) {
  if (e.motion == Motion::Dynamic) {
    e.body->setAngularVelocity(ToBt(w) * e.body->getAngularFactor());
    if (w.SqrMagnitude() > 0) e.body->activate(true);
  } else {
    e.trackedAngularVelocity = w;
  }
}

// ---- per-step checks ----

bool PhysicsWorldImpl::SlotChanged(const ColliderSlot& s) const {
  const Collider* c = s.collider.get();
  if (!c) return true;
  // Compares with the values saved at build time. A difference means a new Bullet shape. The
  // material is not part of this, because CheckShapes can copy it in place.
  return c->isTrigger != s.isTrigger || !(c->shape() == s.shape) || !(c->transform().lossyScale() == s.scale);
}

void PhysicsWorldImpl::CheckShapes() {
  // Keys are collected first, since destroying entries inside the loop would invalidate its
  // iterator.
  std::vector<EntryKey> stale;
  for (auto& [key, ep] : entries_) {
    PhysicsEntry& e = *ep;
    GameObject* owner = e.owner.get();
    if (!owner) {
      stale.push_back(key);
      continue;
    }
    for (std::size_t i = 0; i < e.slots.size(); ++i) {
      ColliderSlot& s = e.slots[i];
      if (SlotChanged(s)) {
        stale.push_back(key);
        break;
      }
      const Collider& c = *s.collider.get();
      // The shape's user pointer leads to this element, so a changed friction or bounciness counts
      // for new contacts without a rebuild.
      e.materials[i] = c.material;
      // Here the local pose depends only on centre and scale, and SlotChanged has already compared
      // both.
      if (&c.gameObject() == owner) continue;
      // A child collider moved inside its body (a ring shaking in its holder).
      Vector3 pos;
      Quaternion rot;
      LocalPose(c, s.shape, s.scale, *owner, pos, rot);
      // The pose of a child passes through world space and comes back with rounding errors, so an
      // exact comparison would see movement every step.
      if (Near(pos, s.localPos, 1e-5f) && Near(rot, s.localRot, 1e-6f)) continue;
      // A single shape used directly as the root cannot hold an offset. The entry is rebuilt, this
      // time with a compound.
      if (!e.compound) {
        stale.push_back(key);
        break;
      }
      s.localPos = pos;
      s.localRot = rot;
      e.compound->updateChildTransform(static_cast<int>(i), btTransform(ToBt(rot), ToBt(pos)), true);
    }
  }
  if (stale.empty()) return;
  for (const EntryKey& key : stale) {
    auto it = entries_.find(key);
    if (it == entries_.end()) continue;
    Destroy(*it->second);
    entries_.erase(it);
  }
  // Rebuild returns at once unless this is set, and the entries just removed would be missing from
  // the coming step.
  dirty_ = true;
  Rebuild();
}

// ---- sync ----

void PhysicsWorldImpl::SyncMoved(PhysicsEntry& e, Vector3 pos, Quaternion rot, Vector3 fromPos, Quaternion fromRot,
                                 float elapsed) {
  // A static object moved by code becomes kinematic and stays so. Bullet can then use its velocity
  // to push and carry bodies.
  if (e.motion == Motion::Static) SetMotion(e, Motion::Kinematic);
  btRigidBody& b = *e.body;
  const btTransform t(ToBt(rot), ToBt(pos));
  if (e.motion == Motion::Kinematic) {
    // A kinematic body moved 0.1 m in 0.02 s is given 5 m/s. With no time elapsed the earlier
    // velocity stays and only the pose changes.
    if (elapsed > 0) {
      e.trackedVelocity = (pos - fromPos) / elapsed;
      e.trackedAngularVelocity = AngularVelocityBetween(fromRot, rot, elapsed);
    }
    b.setWorldTransform(t);
  } else {
    // Code moved a dynamic body: a teleport that keeps its velocity.
    b.setWorldTransform(t);
    b.setInterpolationWorldTransform(t);
    b.activate(true);
  }
  // Marks the move as seen, so that the exact comparisons in FixedStep and FrameEnd do not take it
  // a second time.
  e.lastPos = pos;
  e.lastRot = rot;
}

void PhysicsWorldImpl::ApplyPendingForces(PhysicsEntry& e, float dt) {
  Rigidbody* rb = e.rigidbody.get();
  if (!rb) return;
  btRigidBody& b = *e.body;
  // Forces and accelerations are spread over dt, impulses and velocity changes act at once. With
  // mass 2 and dt 0.02, a force of 10 adds 0.1 m/s and an impulse of 4 adds 2 m/s. The division
  // relies on a mass above zero.
  const Vector3 dv = rb->pendingForce_ * (dt / rb->mass_) + rb->pendingAcceleration_ * dt +
                     rb->pendingImpulse_ / rb->mass_ + rb->pendingVelocityChange_;
  // The inverse inertia in world axes depends on the rotation, which may have been set since
  // Bullet last computed it.
  b.updateInertiaTensor();
  const btVector3 dw = b.getInvInertiaTensorWorld() * (ToBt(rb->pendingTorque_) * dt + ToBt(rb->pendingTorqueImpulse_)) +
                       ToBt(rb->pendingAngularAcceleration_ * dt + rb->pendingAngularVelocityChange_);
  // An empty sum must not wake the body, or nothing would ever stay asleep, as this runs for
  // dynamic bodies in every step.
  if (dv.SqrMagnitude() > 0) {
    b.setLinearVelocity(b.getLinearVelocity() + ToBt(dv) * b.getLinearFactor());
    b.activate(true);
  }
  if (!dw.fuzzyZero()) {
    b.setAngularVelocity(b.getAngularVelocity() + dw * b.getAngularFactor());
    b.activate(true);
  }
  // Each request counts once. When a later sub-step calls this again, it finds only what hooks
  // have added in between.
  rb->pendingForce_ = rb->pendingAcceleration_ = rb->pendingImpulse_ = rb->pendingVelocityChange_ = {};
  rb->pendingTorque_ = rb->pendingAngularAcceleration_ = rb->pendingTorqueImpulse_ =
      rb->pendingAngularVelocityChange_ = {};
}

void PhysicsWorldImpl::WriteBack(PhysicsEntry& e) {
  btRigidBody& b = *e.body;
  // A sleeping body has not moved, so its transform is left untouched.
  if (b.getActivationState() == ISLAND_SLEEPING) return;
  GameObject* owner = e.owner.get();
  if (!owner) return;
  Transform& t = owner->transform();
  const btTransform& w = b.getWorldTransform();
  t.SetPosition(FromBt(w.getOrigin()));
  // With every rotation axis frozen, reading the rotation back would only add rounding.
  if (!b.getAngularFactor().fuzzyZero()) t.SetRotation(FromBt(w.getRotation()).Normalized());
  // Read back from the transform and not from Bullet: storing the pose may round it, and the next
  // exact comparison would take the difference for a move made by code.
  e.lastPos = t.position();
  e.lastRot = t.rotation();
}

void PhysicsWorldImpl::PreTick(btDynamicsWorld* world, btScalar) {
  // Bullet derives a kinematic body's velocity from its pose change over one
  // step; frames and steps do not line up, so use the movement's own velocity.
  auto* self = static_cast<PhysicsWorldImpl*>(world->getWorldUserInfo());
  for (auto& [key, e] : self->entries_) {
    if (e->motion != Motion::Kinematic || !e->inWorld) continue;
    e->body->setLinearVelocity(ToBt(e->trackedVelocity));
    e->body->setAngularVelocity(ToBt(e->trackedAngularVelocity));
  }
}

void PhysicsWorldImpl::FixedStep(float dt) {
  // Set before Rebuild, because building a dynamic body already uses it to convert drag.
  lastStep = dt;
  ++stepsThisFrame_;
  Rebuild();
  CheckShapes();
  for (auto& [key, ep] : entries_) {
    PhysicsEntry& e = *ep;
    e.onPath = false;
    GameObject* owner = e.owner.get();
    if (!owner) continue;
    // Comes before the move is looked at, so that a body whose tween has just begun is synced as
    // kinematic and gets a velocity, not as a teleport.
    RefreshMotion(e);
    const Transform& t = owner->transform();
    const Vector3 pos = t.position();
    const Quaternion rot = t.rotation();
    // Moved since the last sync: by FixedUpdate or Start this step.
    if (!(pos == e.lastPos) || !(rot == e.lastRot)) SyncMoved(e, pos, rot, e.lastPos, e.lastRot, dt);
    // Followed its transform since the last step (a body that was dynamic then was teleported).
    if (e.kind == EntryKind::Body && e.motion == Motion::Kinematic && e.steppedKinematic && e.inWorld &&
        (!(e.steppedPos == pos) || !(e.steppedRot == rot))) {
      e.onPath = true;
      e.pathFromPos = e.steppedPos;
      e.pathFromRot = e.steppedRot;
      e.pathToPos = pos;
      e.pathToRot = rot;
    }
    if (e.motion == Motion::Dynamic) {
      // Mass, inertia and axis factors must be current before the forces are turned into velocity
      // changes with them.
      ApplyBodySettings(e);
      ApplyPendingForces(e, dt);
    }
    e.preStepVelocity = e.Velocity();
  }
  // Counted only now, because the forces just applied change how far the bodies will travel.
  const int count = SubstepsFor(dt);
  for (int i = 1; i <= count; ++i) Substep(dt, i, count);
  for (auto& [key, ep] : entries_) {
    PhysicsEntry& e = *ep;
    const btTransform& now = e.body->getWorldTransform();
    e.steppedPos = FromBt(now.getOrigin());
    e.steppedRot = FromBt(now.getRotation());
    e.steppedKinematic = e.motion == Motion::Kinematic;
    e.onPath = false;
  }
}

int PhysicsWorldImpl::SubstepsFor(float dt) const {
  constexpr int kMaxSubsteps = 16;
  int count = 1;
  for (const auto& [key, mp] : entries_) {
    const PhysicsEntry& m = *mp;
    // Only bodies ask for finer steps. Static objects and triggers never raise the count on their
    // own account.
    if (m.kind != EntryKind::Body || !m.inWorld || m.minExtent <= 0) continue;
    btVector3 lo, hi;
    btTransform from = m.body->getWorldTransform(), to = from;
    float travel = 0;
    if (m.onPath) {
      // The sync has already put the Bullet body at the end of its path, so only the start needs
      // replacing. The end pose stays in the other transform.
      from = btTransform(ToBt(m.pathFromRot), ToBt(m.pathFromPos));
      travel = (m.pathToPos - m.pathFromPos).Magnitude();
    } else if (m.motion == Motion::Dynamic) {
      const btVector3 v = m.body->getLinearVelocity();
      to.setOrigin(from.getOrigin() + v * dt);
      travel = v.length() * dt;
    }
    if (travel < 0.5f * m.minExtent) continue;
    // Only a solid it may reach in this step calls for the finer steps.
    m.rootShape->getAabb(from, lo, hi);
    btVector3 lo2, hi2;
    m.rootShape->getAabb(to, lo2, hi2);
    // Joins the boxes at the start and end of the travel, which covers everything the body may
    // pass on a straight line.
    lo.setMin(lo2);
    hi.setMax(hi2);
    for (const auto& [otherKey, op] : entries_) {
      const PhysicsEntry& o = *op;
      if (&o == &m || !o.inWorld || o.kind == EntryKind::Trigger || o.minExtent <= 0) continue;
      if (o.rigidbodyRaw && o.rigidbodyRaw == m.rigidbodyRaw) continue;
      btVector3 olo, ohi;
      o.body->getCollisionShape()->getAabb(o.body->getWorldTransform(), olo, ohi);
      if (!TestAabbAgainstAabb2(lo, hi, olo, ohi)) continue;
      // The thinner of the two decides. A body with minExtent 0.5 that travels 0.3 towards a wall
      // with 0.125 may go 0.0625 per sub-step, and 0.3 / 0.0625 = 4.8 rounds up to 5.
      const float allowed = 0.5f * std::min(m.minExtent, o.minExtent);
      count = std::max(count, static_cast<int>(std::ceil(travel / allowed)));
    }
  }
  // The cap bounds the cost of very fast bodies, which then travel further per sub-step than the
  // limit above.
  return std::min(count, kMaxSubsteps);
}

void PhysicsWorldImpl::Substep(float dt, int index, int count) {
  // FixedStep has already prepared everything for the first sub-step.
  if (index > 1) {
    // The hooks of the last sub-step may have changed bodies, made some or removed others.
    Rebuild();
    CheckShapes();
    for (auto& [key, ep] : entries_) {
      PhysicsEntry& e = *ep;
      if (!e.owner.get()) continue;
      const Motion before = e.motion;
      RefreshMotion(e);
      // A body that stopped following its transform goes on from where it is now.
      if (before == Motion::Kinematic && e.motion != Motion::Kinematic) e.onPath = false;
      if (e.motion == Motion::Dynamic) {
        ApplyBodySettings(e);
        // Takes the whole dt, not the shorter sub-step, so a force requested in a contact hook
        // changes the velocity as much as one requested before the step.
        ApplyPendingForces(e, dt);
      }
      e.preStepVelocity = e.Velocity();
    }
  }
  const float f = static_cast<float>(index) / static_cast<float>(count);
  for (auto& [key, ep] : entries_) {
    PhysicsEntry& e = *ep;
    GameObject* owner = e.owner.get();
    // With a single step the body already stands at its new pose, so there is nothing to spread
    // out.
    if (count == 1 || !e.onPath || !owner || e.motion != Motion::Kinematic) continue;
    // The last sub-step uses the stored end pose itself, so rounding in the interpolation cannot
    // leave the body slightly off. In the second of four, f is 0.5 and the body is halfway.
    const bool last = index == count;
    const Vector3 pos = last ? e.pathToPos : Vector3::LerpUnclamped(e.pathFromPos, e.pathToPos, f);
    const Quaternion rot = last ? e.pathToRot : Quaternion::Slerp(e.pathFromRot, e.pathToRot, f);
    e.body->setWorldTransform(btTransform(ToBt(rot), ToBt(pos)));
    // The hooks see the body where it touched, not where its transform will be.
    Transform& t = owner->transform();
    t.SetPosition(pos);
    t.SetRotation(rot);
    e.lastPos = t.position();
    e.lastRot = t.rotation();
  }
  const float h = dt / static_cast<float>(count);
  // A maximum of 0 makes Bullet take exactly one step of length h, without its own time
  // accumulator.
  world_->stepSimulation(h, 0, h);
  // Transforms are updated before the contacts are reported, so hooks read the poses that belong
  // to the contact.
  for (auto& [key, ep] : entries_) {
    if (ep->motion == Motion::Dynamic && ep->inWorld) WriteBack(*ep);
  }
  CollectContacts();
  // Runs once per sub-step, so a lasting contact can send its stay message several times in one
  // fixed step.
  Report();
}

void PhysicsWorldImpl::FrameEnd(float frameDelta) {
  Rebuild();
  for (auto& [key, ep] : entries_) {
    PhysicsEntry& e = *ep;
    GameObject* owner = e.owner.get();
    if (!owner) continue;
    RefreshMotion(e);
    const Transform& t = owner->transform();
    const Vector3 pos = t.position();
    const Quaternion rot = t.rotation();
    if (!(pos == e.lastPos) || !(rot == e.lastRot)) {
      // Moved by frame code (Update, tweens, LateUpdate): over the whole frame.
      SyncMoved(e, pos, rot, e.framePos, e.frameRot, frameDelta);
    } else if (e.motion == Motion::Kinematic && stepsThisFrame_ > 0 && pos == e.framePos && rot == e.frameRot) {
      e.trackedVelocity = e.trackedAngularVelocity = {};
    }
    e.framePos = pos;
    e.frameRot = rot;
  }
  stepsThisFrame_ = 0;
}

// ---- contacts ----

void PhysicsWorldImpl::CollectContacts() {
  // The touching pairs are gathered afresh each time and compared with those of the last call,
  // which gives enters, stays and exits.
  std::map<std::pair<std::uint64_t, std::uint64_t>, ContactRecord> now;
  std::map<std::pair<std::uint64_t, std::uint64_t>, float> depth;
  const int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    // Bullet keeps a manifold for pairs whose bounding boxes overlap, even when the shapes do not
    // touch.
    if (points == 0) continue;
    const auto* e0 = static_cast<const PhysicsEntry*>(m->getBody0()->getUserPointer());
    const auto* e1 = static_cast<const PhysicsEntry*>(m->getBody1()->getUserPointer());
    if (!e0 || !e1) continue;
    for (int j = 0; j < points; ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      const ColliderSlot* s0 = e0->SlotFor(p.m_index0);
      const ColliderSlot* s1 = e1->SlotFor(p.m_index1);
      if (!s0 || !s1 || s0->id == s1->id) continue;
      // Bullet may list the two objects in either order. Putting the smaller id first gives a pair
      // the same key every time, without which a lasting contact could look like an exit and an
      // enter.
      const bool swap = s0->id > s1->id;
      const auto key = swap ? std::make_pair(s1->id, s0->id) : std::make_pair(s0->id, s1->id);
      // The deepest point of a pair stands for it.
      auto d = depth.find(key);
      // Distance is negative when shapes overlap, so the smaller value is deeper: -0.02 replaces
      // -0.005.
      if (d != depth.end() && d->second <= p.getDistance()) continue;
      depth[key] = p.getDistance();
      const ColliderSlot& sa = swap ? *s1 : *s0;
      const ColliderSlot& sb = swap ? *s0 : *s1;
      const PhysicsEntry& ea = swap ? *e1 : *e0;
      const PhysicsEntry& eb = swap ? *e0 : *e1;
      ContactRecord r;
      auto side = [](const ColliderSlot& s, const PhysicsEntry& e) {
        ContactSide out;
        out.collider = s.collider;
        if (const Collider* c = s.collider.get()) {
          GameObject& go = c->gameObject();
          out.object = Ref<GameObject>(go);
          // Tag and name are copied so that an exit can still report them after the object is
          // gone.
          out.tag = go.tag;
          out.name = go.name;
          // Left empty when the body is on the collider's own object, so that Deliver does not
          // call the same hooks twice.
          if (const Rigidbody* rb = e.rigidbody.get(); rb && &rb->gameObject() != &go) {
            out.bodyObject = Ref<GameObject>(rb->gameObject());
          }
        }
        return out;
      };
      r.a = side(sa, ea);
      r.b = side(sb, eb);
      r.trigger = sa.isTrigger || sb.isTrigger;
      r.point = FromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5));
      // Bullet's normal points from body1 towards body0.
      const Vector3 n = FromBt(p.m_normalWorldOnB);
      r.normalOnA = swap ? -n : n;
      // By now the solver has changed the velocities, so the ones from before the step are used to
      // show how hard the two met.
      r.velocityA = ea.preStepVelocity;
      r.velocityB = eb.preStepVelocity;
      now[key] = std::move(r);
    }
  }
  reportExits_.clear();
  reportEnters_.clear();
  reportStays_.clear();
  for (auto& [key, r] : now) {
    auto prev = contacts_.find(key);
    if (prev == contacts_.end()) {
      reportEnters_.push_back(r);
    } else if (prev->second.trigger != r.trigger) {
      // A collider switched between solid and trigger while touching.
      reportExits_.push_back(prev->second);
      reportEnters_.push_back(r);
    } else {
      reportStays_.push_back(r);
    }
  }
  for (auto& [key, r] : contacts_) {
    // The pair is gone from the simulation, so the exit carries the record from when it last
    // touched.
    if (!now.contains(key)) reportExits_.push_back(r);
  }
  contacts_ = std::move(now);
}

namespace {

enum class Phase { Enter, Stay, Exit };

void Deliver(const ContactSide& self, const ContactSide& other, const ContactRecord& r, bool selfIsA, Phase phase) {
  Collider* own = self.collider.get();
  // A side that was disabled or destroyed gets no message, while the other side is still told.
  if (!own || !own->isActiveAndEnabled()) return;
  Collision collision;
  TriggerContact trigger;
  if (r.trigger) {
    trigger.gameObject = other.object;
    trigger.tag = other.tag;
    trigger.name = other.name;
  } else {
    collision.gameObject = other.object;
    collision.tag = other.tag;
    collision.name = other.name;
    collision.point = r.point;
    // The stored normal points towards a. Turning it for b makes it point at the receiver on both
    // sides.
    collision.normal = selfIsA ? r.normalOnA : -r.normalOnA;
    // The other side's velocity as seen from the receiver. If a falls at (0, -5, 0) onto something
    // at rest, a is given (0, 5, 0) and the other side (0, -5, 0).
    collision.relativeVelocity = selfIsA ? r.velocityB - r.velocityA : r.velocityA - r.velocityB;
  }
  // The collider's own object is told first, then the object of its Rigidbody if that is another
  // one.
  const Ref<GameObject> targets[2] = {self.object, self.bodyObject};
  for (const Ref<GameObject>& target : targets) {
    GameObject* go = target.get();
    if (!go || !go->activeInHierarchy()) continue;
    // A snapshot: hooks may add or remove components.
    std::vector<Ref<Component>> receivers;
    receivers.reserve(go->components().size());
    for (const auto& c : go->components()) receivers.emplace_back(c.get());
    for (const Ref<Component>& ref : receivers) {
      Component* c = ref.get();
      // Checked again for each receiver, because an earlier hook may have destroyed this component
      // or switched the object off.
      if (!c || !go->activeInHierarchy()) continue;
      if (r.trigger) {
        if (phase == Phase::Enter) c->OnTriggerEnter(trigger);
        else if (phase == Phase::Stay) c->OnTriggerStay(trigger);
        else c->OnTriggerExit(trigger);
      } else {
        if (phase == Phase::Enter) c->OnCollisionEnter(collision);
        else if (phase == Phase::Stay) c->OnCollisionStay(collision);
        else c->OnCollisionExit(collision);
      }
    }
  }
}

}  // namespace

void PhysicsWorldImpl::Report() {
  // The lists are taken out first: hooks may change bodies, which is safe
  // because nothing here looks at the simulation any more.
  const auto exits = std::move(reportExits_);
  const auto enters = std::move(reportEnters_);
  const auto stays = std::move(reportStays_);
  // A vector that was moved from has no guaranteed content, so the lists are emptied explicitly.
  reportExits_.clear();
  reportEnters_.clear();
  reportStays_.clear();
  // Exits go first, so a pair that changed between solid and trigger ends its old contact before
  // the new one begins.
  const std::pair<const std::vector<ContactRecord>*, Phase> batches[] = {
      {&exits, Phase::Exit}, {&enters, Phase::Enter}, {&stays, Phase::Stay}};
  for (const auto& [list, phase] : batches) {
    for (const ContactRecord& r : *list) {
      Deliver(r.a, r.b, r, true, phase);
      Deliver(r.b, r.a, r, false, phase);
    }
  }
}

}  // namespace detail
}  // namespace engine
