// SPDX-License-Identifier: MIT
// Private to engine/physics: the Bullet objects behind the world, and the
// bookkeeping that ties them to components. Nothing outside the module
// includes this (it pulls in Bullet).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/rigidbody.h"

namespace engine::detail {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

enum class EntryKind { Body = 0, Static = 1, Trigger = 2 };
enum class Motion { Dynamic, Kinematic, Static };

// One collider inside a simulated object.
struct ColliderSlot {
  Ref<Collider> collider;
  std::uint64_t id = 0;
  ColliderShape shape;  // as built
  Vector3 scale;        // the transform's lossy scale as built
  Vector3 localPos;     // pose in the owner's frame as built
  Quaternion localRot;
  bool isTrigger = false;
};

// One simulated object: a Rigidbody with its colliders, the solid colliders
// of one static object, or one trigger collider.
struct PhysicsEntry {
  EntryKind kind = EntryKind::Static;
  std::uint64_t key = 0;      // instance id of the rigidbody / object / collider
  Ref<GameObject> owner;      // whose transform the object follows
  Ref<Rigidbody> rigidbody;   // Body: the body itself; Trigger: the body it rides on, if any
  Rigidbody* rigidbodyRaw = nullptr;
  std::vector<ColliderSlot> slots;
  // Read by the contact callback through each child shape's user pointer;
  // sized once at build, so the pointers stay valid.
  std::vector<PhysicMaterial> materials;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::unique_ptr<btCompoundShape> compound;
  btCollisionShape* rootShape = nullptr;
  std::unique_ptr<btRigidBody> body;
  Motion motion = Motion::Static;
  bool inWorld = false;
  float appliedMass = -1;  // the mass Bullet has, for dynamic bodies

  // Transform pose last written or seen by the world, and at the last frame end.
  Vector3 lastPos, framePos;
  Quaternion lastRot, frameRot;
  // Velocity of an object that follows its transform.
  Vector3 trackedVelocity, trackedAngularVelocity;
  // Velocity before the last step, for the contact reports.
  Vector3 preStepVelocity;
  // Smallest half-size of its solid shapes: how far it may move in one step of the simulation
  // before a touch could be seen too deep or missed.
  float minExtent = 0;
  // A body that followed its transform in the last step and still does is carried from its
  // pose then to its new one over the sub-steps of a step, instead of jumping there.
  bool onPath = false;
  // Its pose after the last step, and whether it was following its transform then.
  Vector3 steppedPos;
  Quaternion steppedRot;
  bool steppedKinematic = false;
  Vector3 pathFromPos, pathToPos;
  Quaternion pathFromRot, pathToRot;

  // The collider a contact point's child index refers to.
  const ColliderSlot* SlotFor(int childIndex) const {
    if (slots.empty()) return nullptr;
    if (!compound) return &slots.front();
    if (childIndex < 0 || childIndex >= static_cast<int>(slots.size())) return nullptr;
    return &slots[static_cast<std::size_t>(childIndex)];
  }
  // The velocity the world attributes to the object now.
  Vector3 Velocity() const {
    if (motion == Motion::Dynamic && body) return FromBt(body->getLinearVelocity());
    return trackedVelocity;
  }
  Vector3 AngularVelocity() const {
    if (motion == Motion::Dynamic && body) return FromBt(body->getAngularVelocity());
    return trackedAngularVelocity;
  }
};

// What one side of a touching pair looked like when the contact was seen.
struct ContactSide {
  Ref<Collider> collider;
  Ref<GameObject> object;        // the collider's object
  Ref<GameObject> bodyObject;    // the Rigidbody's object, when it is another one
  std::string tag, name;
};

struct ContactRecord {
  ContactSide a, b;  // a has the smaller collider id
  bool trigger = false;
  Vector3 point;
  Vector3 normalOnA;   // from b towards a
  Vector3 velocityA, velocityB;
};

class PhysicsWorldImpl {
 public:
  PhysicsWorldImpl();
  ~PhysicsWorldImpl();

  void Register(Collider& c);
  void Unregister(Collider& c);
  void Register(Rigidbody& rb);
  void Unregister(Rigidbody& rb);

  void FixedStep(float dt);
  void FrameEnd(float frameDelta);
  void Shutdown();

  // Rigidbody operations that need the simulation.
  void RefreshMotion(PhysicsEntry& e);
  void ApplyBodySettings(PhysicsEntry& e);
  void SetVelocity(PhysicsEntry& e, Vector3 v);
  void SetAngularVelocity(PhysicsEntry& e, Vector3 w);
  void ApplyConstraints(PhysicsEntry& e);

  Vector3 gravity = {0, -9.81f, 0};
  float lastStep = 0.02f;
  int objectCount() const { return static_cast<int>(entries_.size()); }
  int contactCount() const { return static_cast<int>(contacts_.size()); }

 private:
  using EntryKey = std::pair<int, std::uint64_t>;
  struct Desired {
    EntryKind kind;
    std::uint64_t key;
    GameObject* owner;
    Rigidbody* rigidbody;
    std::vector<Collider*> colliders;
  };

  void Rebuild();
  void CheckShapes();
  bool SlotChanged(const ColliderSlot& s) const;
  std::unique_ptr<PhysicsEntry> Build(const Desired& d);
  void Destroy(PhysicsEntry& e);
  void AddToWorld(PhysicsEntry& e);
  void RemoveFromWorld(PhysicsEntry& e);
  void SetMotion(PhysicsEntry& e, Motion m);
  Motion WantedMotion(const PhysicsEntry& e) const;
  // Pushes a transform moved by code; `elapsed` is the time the move took.
  void SyncMoved(PhysicsEntry& e, Vector3 pos, Quaternion rot, Vector3 fromPos, Quaternion fromRot, float elapsed);
  void ApplyPendingForces(PhysicsEntry& e, float dt);
  void WriteBack(PhysicsEntry& e);
  // Steps of the simulation needed this fixed step so that no moving body travels more than
  // half the size of itself or of a solid it may reach.
  int SubstepsFor(float dt) const;
  void Substep(float dt, int index, int count);
  void CollectContacts();
  void Report();
  static void PreTick(btDynamicsWorld* world, btScalar timeStep);

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btBroadphaseInterface> broadphase_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;

  std::map<std::uint64_t, Ref<Collider>> colliders_;    // by instance id: a stable order
  std::map<std::uint64_t, Ref<Rigidbody>> rigidbodies_;
  std::map<EntryKey, std::unique_ptr<PhysicsEntry>> entries_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, ContactRecord> contacts_;
  std::vector<ContactRecord> reportExits_, reportEnters_, reportStays_;
  bool dirty_ = false;
  int stepsThisFrame_ = 0;
};

}  // namespace engine::detail
