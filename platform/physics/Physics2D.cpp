#include "platform/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <numbers>

#include "platform/physics/BoxCollider2D.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace tf {
namespace {

std::pair<const void*, const void*> Key(const BoxCollider2D* a, const BoxCollider2D* b) {
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

}  // namespace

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

// Box2D asks it just before it makes a contact: notes the step and the later collider.
class Physics2D::Filter : public b2ContactFilter {
 public:
  explicit Filter(Physics2D& physics) : physics_(physics) {}
  bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
    if (!b2ContactFilter::ShouldCollide(fa, fb)) return false;
    auto* a = reinterpret_cast<BoxCollider2D*>(fa->GetUserData().pointer);
    auto* b = reinterpret_cast<BoxCollider2D*>(fb->GetUserData().pointer);
    if (a && b) physics_.made_[Key(a, b)] = {physics_.steps_, std::max(a->seq, b->seq)};
    return true;
  }

 private:
  Physics2D& physics_;
};

Physics2D::Physics2D()
    : world_(std::make_unique<b2World>(b2Vec2(0, 0))),
      listener_(std::make_unique<Listener>(started_)),
      filter_(std::make_unique<Filter>(*this)) {
  world_->SetContactListener(listener_.get());
  world_->SetContactFilter(filter_.get());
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

void Physics2D::Changed() {
  cacheValid_ = false;
  ++version_;
}

void Physics2D::Add(BoxCollider2D* c) {
  b2BodyDef def;
  // Kinematic rather than static: such a body may move relative to a frame, and Box2D pairs
  // kinematic bodies exactly as static ones (only with dynamic bodies).
  def.type = c->bodyType == "static" ? b2_kinematicBody : b2_dynamicBody;
  def.gravityScale = 0;
  def.allowSleep = false;
  def.awake = false;
  c->body = world_->CreateBody(&def);
  c->physics = this;
  c->seq = nextSeq_++;
  colliders_.push_back(c);
  Changed();
  Sync(c);
}

void Physics2D::Remove(BoxCollider2D* c) {
  if (c->body) world_->DestroyBody(c->body);
  c->body = nullptr;
  c->physics = nullptr;
  std::erase(colliders_, c);
  std::erase_if(started_, [c](const Pair& p) { return p.a == c || p.b == c; });
  std::erase(awake_, c);
  // A new collider may take this one's address; its contacts are noted afresh when made.
  if (colliders_.empty()) made_.clear();
  Changed();
}

void Physics2D::UseFrames(bool use) {
  useFrames_ = use;
  if (!use) frame_ = nullptr;
}

bool Physics2D::SetFrame(const Transform* frame) {
  if (frame && !useFrames_) return false;
  frame_ = frame;
  frameScene_ = frame && frame->gameObject ? frame->gameObject->scene : nullptr;
  frameId_ = frameScene_ ? frameScene_->IdOf(frame->gameObject).value : 0;
  return true;
}

Physics2D::Pose Physics2D::PoseOf(const BoxCollider2D& c) const {
  const Transform& t = c.gameObject->transform;
  if (frameActive_) {
    // Inside the frame: composed from the collider's object up to the frame, so a tile that
    // stands still in it keeps exactly the same body transform while the frame scrolls.
    bool inside = false;
    for (const Transform* p = t.Parent(); p; p = p->Parent())
      if (p == frame_) inside = true;
    if (inside) {
      Pose pose{t.localPosition, t.localRotation, t.localScale};
      for (const Transform* p = t.Parent(); p != frame_; p = p->Parent()) {
        Vec3 s{pose.position.x * p->localScale.x, pose.position.y * p->localScale.y,
               pose.position.z * p->localScale.z};
        pose.position = Rotate(s, p->localRotation) + p->localPosition;
        pose.rotation += p->localRotation;
        pose.scale = {pose.scale.x * p->localScale.x, pose.scale.y * p->localScale.y,
                      pose.scale.z * p->localScale.z};
      }
      return pose;
    }
    return {t.Position() - frameOffset_, t.Rotation(), t.LossyScale()};
  }
  return {t.Position(), t.Rotation(), t.LossyScale()};
}

void Physics2D::Wake(BoxCollider2D* c) {
  if (c->body->IsAwake() || c->body->GetType() == b2_staticBody) return;
  c->body->SetAwake(true);
  awake_.push_back(c);
}

void Physics2D::Sync(BoxCollider2D* c) {
  const GameObject& o = *c->gameObject;
  bool enabled = c->enabled && o.ActiveInHierarchy() && !o.PendingDestroy();
  if (enabled != c->syncedEnabled) {
    c->body->SetEnabled(enabled);
    c->syncedEnabled = enabled;
    if (enabled) Wake(c);
    Changed();
  }
  if (!enabled) return;
  Pose pose = PoseOf(*c);
  if (!(pose.scale == c->syncedScale)) {
    while (b2Fixture* f = c->body->GetFixtureList()) c->body->DestroyFixture(f);
    b2PolygonShape box;
    float hx = std::max(std::abs(c->size.x * pose.scale.x) / 2, 0.0005f);
    float hy = std::max(std::abs(c->size.y * pose.scale.y) / 2, 0.0005f);
    box.SetAsBox(hx, hy, b2Vec2(c->offset.x * pose.scale.x, c->offset.y * pose.scale.y), 0);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.isSensor = true;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(c);
    c->body->CreateFixture(&fd);
    c->syncedScale = pose.scale;
    c->syncedPosition = {1e30f, 0, 0};
    Wake(c);
  }
  if (!(pose.position == c->syncedPosition) || pose.rotation != c->syncedRotation) {
    c->body->SetTransform(b2Vec2(pose.position.x, pose.position.y),
                          pose.rotation * std::numbers::pi_v<float> / 180.0f);
    c->syncedPosition = pose.position;
    c->syncedRotation = pose.rotation;
    Wake(c);
    Changed();
  }
}

void Physics2D::SyncTransforms() {
  // The frame is followed while it only moves: then a point's frame coordinates are the world
  // ones less its position.
  bool active = false;
  if (frame_ && (!frameScene_ || !frameScene_->Resolve(ObjectId{frameId_}))) frame_ = nullptr;
  if (frame_) {
    active = frame_->LossyScale() == Vec3{1, 1, 1};
    for (const Transform* p = frame_; p && active; p = p->Parent()) active = p->localRotation == 0;
  }
  Vec3 offset = active ? frame_->Position() : Vec3{};
  if (active != frameActive_ || !(offset == frameOffset_)) {
    frameActive_ = active;
    frameOffset_ = offset;
    Changed();
  }
  for (auto* c : colliders_) Sync(c);
}

const std::vector<BoxCollider2D*>& Physics2D::OverlapPointAll(Vec2 point) {
  if (cacheValid_ && cachedPoint_ == point) return cached_;
  cached_.clear();
  b2Vec2 p(point.x - frameOffset_.x, point.y - frameOffset_.y);
  struct Query : b2QueryCallback {
    b2Vec2 p;
    std::vector<BoxCollider2D*>* out;
    bool ReportFixture(b2Fixture* f) override {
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
  ++steps_;
  // A zero step: bodies only follow their objects, so there is nothing to integrate, while
  // Box2D still finds and updates the contacts (and so reports their starts) when dt is 0.
  // Solving would also time each one-body island with the system clock. Only the contacts of
  // awake bodies are updated: those moved since the last step; the others cannot change.
  world_->Step(0, 1, 1);
  for (auto* c : awake_)
    if (c->body) c->body->SetAwake(false);
  awake_.clear();
  auto pairs = std::move(started_);
  started_.clear();
  if (frameActive_ && pairs.size() > 1) {
    auto made = [this](const Pair& p) {
      auto it = made_.find(Key(p.a, p.b));
      return it == made_.end() ? Made{0, 0} : it->second;
    };
    std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& x, const Pair& y) {
      Made mx = made(x), my = made(y);
      if (mx.step != my.step) return mx.step > my.step;
      if (mx.rank != my.rank) return mx.rank > my.rank;
      return std::min(x.a->seq, x.b->seq) > std::min(y.a->seq, y.b->seq);
    });
  }
  for (auto& [a, b] : pairs) {
    // The earlier collider's object hears first, as Box2D orders a contact's two fixtures.
    if (frameActive_ && b->seq < a->seq) std::swap(a, b);
    GameObject* oa = a->gameObject;
    GameObject* ob = b->gameObject;
    for (auto& c : oa->Components())
      if (c->enabled && oa->ActiveInHierarchy()) c->OnCollisionStart(*ob);
    for (auto& c : ob->Components())
      if (c->enabled && ob->ActiveInHierarchy()) c->OnCollisionStart(*oa);
  }
}

}  // namespace tf
