#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"

class b2World;

namespace tf {

class BoxCollider2D;
class GameObject;
class Scene;
class Transform;

// Box2D world of the active scene: every collider is a sensor; used for the point query and
// for the collision-start events.
//
// A scene may name a moving frame (the play field's tiles, which stand still inside it while
// it scrolls): the world is then kept in that frame's coordinates, so colliders inside it stay
// where they are in the world and only what moves relative to them is moved each frame.
class Physics2D {
 public:
  Physics2D();
  ~Physics2D();

  void Add(BoxCollider2D* collider);
  void Remove(BoxCollider2D* collider);

  // Every collider at the world point, in the physics engine's order.
  const std::vector<BoxCollider2D*>& OverlapPointAll(Vec2 point);
  // Bodies take their objects' current transforms.
  void SyncTransforms();
  // Advances the world and delivers the collision starts of this step.
  void Step(float dt);

  // The moving frame (nullptr: none). The world follows it while it has neither rotation nor
  // scale, and world coordinates otherwise. False when frames are not in use.
  bool SetFrame(const Transform* frame);
  const Transform* Frame() const { return frame_; }
  // Off: every collider is kept in world coordinates and a frame is refused (the
  // measurements and tests compare both ways).
  void UseFrames(bool use);
  bool UsesFrames() const { return useFrames_; }
  // Changes whenever the world changes (a body moved, came or went): point query answers
  // asked at the same version and point are the same.
  uint64_t Version() const { return version_; }

 private:
  class Listener;
  class Filter;
  struct Pose {
    Vec3 position;
    float rotation;
    Vec3 scale;
  };
  void Sync(BoxCollider2D* c);
  Pose PoseOf(const BoxCollider2D& c) const;
  void Wake(BoxCollider2D* c);
  void Changed();

  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Filter> filter_;
  std::vector<BoxCollider2D*> colliders_;
  struct Pair {
    BoxCollider2D* a;
    BoxCollider2D* b;
  };
  std::vector<Pair> started_;
  // One point query result per point per frame: every tile asks for the same point.
  bool cacheValid_ = false;
  Vec2 cachedPoint_;
  std::vector<BoxCollider2D*> cached_;
  uint64_t version_ = 0;

  bool useFrames_ = true;
  const Transform* frame_ = nullptr;
  // The frame's object by id, so that a frame destroyed before it is unset is let go.
  const Scene* frameScene_ = nullptr;
  uint64_t frameId_ = 0;
  bool frameActive_ = false;  // the world is in the frame's coordinates
  Vec3 frameOffset_;          // the frame's world position
  // Bodies moved since the last step: only their contacts can begin or end.
  std::vector<BoxCollider2D*> awake_;
  uint64_t nextSeq_ = 0;
  uint64_t steps_ = 0;
  // When each contact was made, to deliver the starts of a frame's world in the order of a
  // world coordinates one (there every tile moves itself, and Box2D lists the newest contacts
  // first, those of one step by the later of the two colliders).
  struct Made {
    uint64_t step;
    uint64_t rank;
  };
  struct PairHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  std::unordered_map<std::pair<const void*, const void*>, Made, PairHash> made_;
};

}  // namespace tf
