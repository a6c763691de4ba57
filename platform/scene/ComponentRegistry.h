/*
 * Lets scene data name component classes: each registered class gets a record with a factory,
 * field readers and method callers, all hidden behind std::function. Registering a class runs its
 * static Reflect, which fills the record through a TypeBuilder; the stored lambdas cast the
 * Component back to the concrete class. Field entries go through ReadValue, which picks a
 * conversion by the member's C++ type and reports bad input through LoadContext::Fail. Object and
 * component references are only queued there and filled in by deferred calls, once the objects
 * exist.
 */
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace tf {

// A scene file that cannot be used: the message names the file, the object and the field.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a field reader may ask of the scene being loaded.
class LoadContext {
 public:
  virtual ~LoadContext() = default;
  // Runs once every object of the scene exists (object references).
  virtual void Defer(std::function<void()> fn) = 0;
  // An object by name or path, active or not; fails the load when there is none.
  virtual GameObject* ResolveObject(const std::string& path) = 0;
  // A bound call of a registered method ("StartGame") on the components of an object.
  virtual std::function<void()> BindCall(const Json& binding) = 0;
  // Must not return: the readers use a value straight after their check and have no other way out
  // for bad input.
  [[noreturn]] virtual void Fail(const std::string& message) = 0;
};

// Components keep a raw pointer to their record in Component::type, so a record has to outlive the
// components made from it.
struct ComponentType {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  using FieldReader = std::function<void(Component&, const Json&, LoadContext&)>;
  std::map<std::string, FieldReader> fields;
  using MethodCall = std::function<void(Component&, const Json& arg)>;
  std::map<std::string, MethodCall> methods;
};

namespace detail {
// Lets ReadValue recognise a vector of any element type, which std::is_same cannot express.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Whole numbers pass as well: 3 becomes 3.0f, while the text "3" fails.
inline float Num(const Json& j, LoadContext& ctx) {
  if (!j.is_number()) ctx.Fail("expected a number, found " + j.dump());
  return j.get<float>();
}

template <class T>
void ReadValue(T& target, const Json& j, LoadContext& ctx) {
  // bool is itself an integral type, so this test has to come before the integral branch.
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) ctx.Fail("expected true or false, found " + j.dump());
    target = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    // 2 is accepted but 2.0 is not, because the parser stores the latter as a floating-point
    // number.
    if (!j.is_number_integer()) ctx.Fail("expected a whole number, found " + j.dump());
    target = j.get<T>();
  } else if constexpr (std::is_floating_point_v<T>) {
    target = static_cast<T>(Num(j, ctx));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) ctx.Fail("expected a text, found " + j.dump());
    target = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, Vec2>) {
    if (!j.is_array() || j.size() != 2) ctx.Fail("expected [x, y], found " + j.dump());
    target = {Num(j[0], ctx), Num(j[1], ctx)};
  } else if constexpr (std::is_same_v<T, Vec3>) {
    if (!j.is_array() || j.size() < 2 || j.size() > 3)
      ctx.Fail("expected [x, y, z], found " + j.dump());
    // Two numbers are enough: [4, 5] becomes {4, 5, 0}.
    target = {Num(j[0], ctx), Num(j[1], ctx), j.size() == 3 ? Num(j[2], ctx) : 0.0f};
  } else if constexpr (std::is_same_v<T, Color>) {
    if (!j.is_array() || j.size() < 3 || j.size() > 4)
      ctx.Fail("expected [r, g, b, a], found " + j.dump());
    target = {Num(j[0], ctx), Num(j[1], ctx), Num(j[2], ctx), j.size() == 4 ? Num(j[3], ctx) : 1};
  } else if constexpr (std::is_same_v<T, GameObject*>) {
    if (j.is_null()) return target = nullptr, void();
    if (!j.is_string()) ctx.Fail("expected an object name, found " + j.dump());
    // The deferred call keeps references to the member and to the context, so both must stay in
    // place until it has run. The path is copied, as the JSON need not last that long.
    ctx.Defer([&target, path = j.get<std::string>(), &ctx] { target = ctx.ResolveObject(path); });
  } else if constexpr (std::is_pointer_v<T> &&
                       std::is_base_of_v<Component, std::remove_pointer_t<T>>) {
    using C = std::remove_pointer_t<T>;
    if (j.is_null()) return target = nullptr, void();
    if (!j.is_string()) ctx.Fail("expected an object name, found " + j.dump());
    ctx.Defer([&target, path = j.get<std::string>(), &ctx] {
      GameObject* o = ctx.ResolveObject(path);
      // Takes the first component that is a C or derives from it. This has to wait too, since the
      // object's components may be loaded after this field.
      target = o->GetComponent<C>();
      if (!target) ctx.Fail("object '" + path + "' has no component of the required type");
    });
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) ctx.Fail("expected a list, found " + j.dump());
    target.clear();
    // Sized once, before any element is read: deferred references point at the elements, and
    // growing the vector later would move them.
    target.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) ReadValue(target[i], j[i], ctx);
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated for an
    // unsupported type.
    static_assert(sizeof(T) == 0, "field type has no scene reader");
  }
}

// Unlike ReadValue this never fails the load, because it runs when the bound method is called. An
// argument of the wrong kind gives a default: "5" for an int parameter arrives as 0.
template <class A>
A ArgAs(const Json& arg) {
  if constexpr (std::is_same_v<A, bool>)
    return arg.is_boolean() && arg.get<bool>();
  else if constexpr (std::is_arithmetic_v<A>)
    return arg.is_number() ? arg.get<A>() : A{};
  else
    return arg.is_string() ? arg.get<std::string>() : std::string{};
}
}  // namespace detail

// Declares a component's scene fields and callable methods:
//   static void Reflect(TypeBuilder<GameController>& t) {
//     t.Field("PauseButton", &GameController::PauseButton);
//     t.Method("StartGame", &GameController::StartGame);
//   }
template <class C>
class TypeBuilder {
 public:
  explicit TypeBuilder(ComponentType& type) : type_(type) {}

  template <class T>
  TypeBuilder& Field(const std::string& name, T C::*member) {
    // The cast is unchecked, so a reader may only be given a component created from the same
    // record. A second entry with the same name replaces the first.
    type_.fields[name] = [member](Component& c, const Json& j, LoadContext& ctx) {
      detail::ReadValue(static_cast<C&>(c).*member, j, ctx);
    };
    return *this;
  }
  // For fields that no ReadValue branch fits; the reader gets the raw JSON and has to check it
  // itself.
  TypeBuilder& Custom(const std::string& name,
                      std::function<void(C&, const Json&, LoadContext&)> reader) {
    type_.fields[name] = [reader](Component& c, const Json& j, LoadContext& ctx) {
      reader(static_cast<C&>(c), j, ctx);
    };
    return *this;
  }
  TypeBuilder& Method(const std::string& name, void (C::*method)()) {
    type_.methods[name] = [method](Component& c, const Json&) { (static_cast<C&>(c).*method)(); };
    return *this;
  }
  template <class A>
  TypeBuilder& Method(const std::string& name, void (C::*method)(A)) {
    using Arg = std::decay_t<A>;
    // The parameter type is decayed, so a method taking const std::string& gets its argument read
    // as std::string.
    type_.methods[name] = [method](Component& c, const Json& arg) {
      (static_cast<C&>(c).*method)(detail::ArgAs<Arg>(arg));
    };
    return *this;
  }

 private:
  ComponentType& type_;
};

class ComponentRegistry {
 public:
  template <class C>
  void Register(const std::string& name) {
    auto type = std::make_unique<ComponentType>();
    type->name = name;
    type->create = [] { return std::make_unique<C>(); };
    TypeBuilder<C> builder(*type);
    C::Reflect(builder);
    // Registering a name again frees the earlier record, so it must not happen while components of
    // that type exist.
    types_[name] = std::move(type);
  }
  // Null for an unknown name; the caller decides whether that is an error.
  const ComponentType* Find(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<ComponentType>> types_;
};

}  // namespace tf
