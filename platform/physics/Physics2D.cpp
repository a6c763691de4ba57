/*
 * Mirrors each collider as a Box2D body, for point queries and collision-start events. Add creates
 * the body, and Sync gives it its box and keeps it at its object's place. Step syncs the
 * colliders, lets Box2D find contacts and then tells the components of both objects. The listener
 * only records pairs, because Box2D locks its world during a step and bodies can't be created or
 * destroyed then.
 */
#include "platform/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <numbers>

#include "platform/physics/BoxCollider2D.h"
#include "platform/scene/GameObject.h"

namespace tf {

class Physics2D::Listener : public b2ContactListener {
 public:
  explicit Listener(std::vector<Pair>& started) : started_(started) {}
  void BeginContact(b2Contact* contact) override {
    auto* a = reinterpret_cast<BoxCollider2D*>(contact->GetFixtureA()->GetUserData().pointer);
    auto* b = reinterpret_cast<BoxCollider2D*>(contact->GetFixtureB()->GetUserData().pointer);
    if (a && b) started_.push_back({a, b});
  }

 private:
  std::vector<Pair>& started_;
};

Physics2D::Physics2D()
    : world_(std::make_unique<b2World>(b2Vec2(0, 0))),
      listener_(std::make_unique<Listener>(started_)) {
  world_->SetContactListener(listener_.get());
  world_->SetAllowSleeping(false);
}

Physics2D::~Physics2D() {
  // The world frees its bodies itself. Clearing the pointers keeps a collider that outlives it
  // from calling Remove.
  for (auto* c : colliders_) {
    c->body = nullptr;
    c->physics = nullptr;
  }
}

void Physics2D::Add(BoxCollider2D* c) {
  b2BodyDef def;
  // Box2D makes no contact between two static bodies, so a collision start needs at least one
  // dynamic collider.
  def.type = c->bodyType == "static" ? b2_staticBody : b2_dynamicBody;
  def.gravityScale = 0;
  def.allowSleep = false;
  def.awake = true;
  c->body = world_->CreateBody(&def);
  c->physics = this;
  colliders_.push_back(c);
  cacheValid_ = false;
  Sync(c);
}

void Physics2D::Remove(BoxCollider2D* c) {
  if (c->body) world_->DestroyBody(c->body);
  c->body = nullptr;
  c->physics = nullptr;
  std::erase(colliders_, c);
  std::erase_if(started_, [c](const Pair& p) { return p.a == c || p.b == c; });
  cacheValid_ = false;
}

void Physics2D::Sync(BoxCollider2D* c) {
  const Transform& t = c->gameObject->transform;
  bool enabled = c->enabled && c->gameObject->ActiveInHierarchy() && !c->gameObject->PendingDestroy();
  if (enabled != c->syncedEnabled) {
    c->body->SetEnabled(enabled);
    c->syncedEnabled = enabled;
    cacheValid_ = false;
  }
  // Changes made while disabled are not lost: the comparisons below find them at the first sync
  // after enabling.
  if (!enabled) return;
  Vec3 pos = t.Position();
  float rot = t.Rotation();
  Vec3 scale = t.LossyScale();
  // The box is built in scaled units, so a new scale needs a new fixture.
  if (!(scale == c->syncedScale)) {
    while (b2Fixture* f = c->body->GetFixtureList()) c->body->DestroyFixture(f);
    b2PolygonShape box;
    // SetAsBox takes half extents: size 2 at scale -1.5 gives 1.5. The minimum keeps a zero side
    // from collapsing the box.
    float hx = std::max(std::abs(c->size.x * scale.x) / 2, 0.0005f);
    float hy = std::max(std::abs(c->size.y * scale.y) / 2, 0.0005f);
    box.SetAsBox(hx, hy, b2Vec2(c->offset.x * scale.x, c->offset.y * scale.y), 0);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.isSensor = true;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(c);
    c->body->CreateFixture(&fd);
    c->syncedScale = scale;
    // An impossible position forces the branch below, so a change of scale alone also clears the
    // query cache.
    c->syncedPosition = {1e30f, 0, 0};
  }
  if (!(pos == c->syncedPosition) || rot != c->syncedRotation) {
    // Box2D takes radians: 90 degrees become about 1.571.
    c->body->SetTransform(b2Vec2(pos.x, pos.y), rot * std::numbers::pi_v<float> / 180.0f);
    c->syncedPosition = pos;
    c->syncedRotation = rot;
    cacheValid_ = false;
  }
}

void Physics2D::SyncTransforms() {
  for (auto* c : colliders_) Sync(c);
}

const std::vector<BoxCollider2D*>& Physics2D::OverlapPointAll(Vec2 point) {
  // The returned reference is to the shared cached_, so a query for another point overwrites an
  // earlier result.
  if (cacheValid_ && cachedPoint_ == point) return cached_;
  cached_.clear();
  b2Vec2 p(point.x, point.y);
  struct Query : b2QueryCallback {
    b2Vec2 p;
    std::vector<BoxCollider2D*>* out;
    bool ReportFixture(b2Fixture* f) override {
      // The box query is coarse and can report fixtures that merely come near the point; TestPoint
      // decides. Returning true continues the search.
      if (f->GetBody()->IsEnabled() && f->TestPoint(p))
        out->push_back(reinterpret_cast<BoxCollider2D*>(f->GetUserData().pointer));
      return true;
    }
  } query;
  query.p = p;
  query.out = &cached_;
  b2AABB box;
  box.lowerBound = p - b2Vec2(0.0001f, 0.0001f);
  box.upperBound = p + b2Vec2(0.0001f, 0.0001f);
  world_->QueryAABB(&query, box);
  cacheValid_ = true;
  cachedPoint_ = point;
  return cached_;
}

void Physics2D::Step(float /*dt*/) {
  SyncTransforms();
  started_.clear();
  // A zero step: bodies only follow their objects, so there is nothing to integrate, while
  // Box2D still finds and updates the contacts (and so reports their starts) when dt is 0.
  // Solving would also time each one-body island with the system clock.
  world_->Step(0, 1, 1);
  auto pairs = std::move(started_);
  started_.clear();
  for (auto& [a, b] : pairs) {
    GameObject* oa = a->gameObject;
    GameObject* ob = b->gameObject;
    // The switches are tested again for each component, since an earlier handler may have turned
    // something off.
    for (auto& c : oa->Components())
      if (c->enabled && oa->ActiveInHierarchy()) c->OnCollisionStart(*ob);
    for (auto& c : ob->Components())
      if (c->enabled && ob->ActiveInHierarchy()) c->OnCollisionStart(*oa);
  }
}

}  // namespace tf
