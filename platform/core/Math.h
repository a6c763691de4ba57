/*
 * Small value types for positions, colours and rectangles, with the arithmetic they need.
 * Operations return new values and leave their operands unchanged.
 */
#pragma once
#include <cmath>
#include <numbers>

namespace tf {

struct Vec2 {
  float x = 0, y = 0;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  // Compares exactly, without a tolerance, so results of rounded arithmetic may differ.
  bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  static float Distance(Vec2 a, Vec2 b) { return (a - b).Length(); }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  bool operator==(const Vec3&) const = default;
  Vec2 XY() const { return {x, y}; }
};

// A point turned about the z axis by `degrees`, counter-clockwise.
inline Vec3 Rotate(Vec3 v, float degrees) {
  // No turn returns the point exactly as it was and skips the trigonometry.
  if (degrees == 0) return v;
  float r = degrees * std::numbers::pi_v<float> / 180.0f;
  float c = std::cos(r), s = std::sin(r);
  // At 90 degrees (1, 0) becomes (0, 1), up to rounding; z is kept.
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
};

// Axis-aligned rectangle; meaning of the origin depends on the space it is used in.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  // All four edges count as inside, unlike in Overlaps: rectangles spanning x 0 to 10 and 10 to 20
  // both contain x = 10 but do not overlap.
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

}  // namespace tf
