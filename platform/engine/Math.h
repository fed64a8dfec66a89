// Small vector / quaternion / matrix helpers used by transforms, cameras and physics.
// Right-handed coordinates with Y up; a camera looks along its local +Z (forward).
#pragma once

#include <cmath>

namespace engine {

struct Vec2 {
  float x = 0, y = 0;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3& operator+=(const Vec3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3& operator-=(const Vec3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // A length of 1e-12 or less gives the zero vector instead of dividing by almost zero;
  // LookRotation relies on this.
  Vec3 Normalized() const {
    float l = Length();
    return l > 1e-12f ? *this / l : Vec3{};
  }
  static Vec3 Scale(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
};

inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: X cross Y is +Z, and swapping the arguments flips the sign.
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  static Quat Identity() { return {}; }
  // The quaternion holds the half angle: 90 degrees about Y gives about (0, 0.707, 0, 0.707),
  // which turns +Z to +X.
  static Quat AxisAngle(const Vec3& axis, float radians) {
    Vec3 a = axis.Normalized();
    float s = std::sin(radians * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f)};
  }
  // Euler angles in degrees, applied yaw (Y), then pitch (X), then roll (Z): q = Y * X * Z.
  static Quat Euler(float pitchDeg, float yawDeg, float rollDeg);
  // Rotation whose forward (+Z) points along dir, with up as close to `up` as possible.
  static Quat LookRotation(const Vec3& dir, const Vec3& up = {0, 1, 0});
  // The right operand acts first: for unit quaternions (a * b).Rotate(v) equals
  // a.Rotate(b.Rotate(v)), up to rounding.
  Quat operator*(const Quat& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  // Needs a unit quaternion; gives the same result as q * v * inverse(q) with just two cross
  // products.
  Vec3 Rotate(const Vec3& v) const {
    Vec3 u{x, y, z};
    Vec3 t = Cross(u, v) * 2.0f;
    return v + t * w + Cross(u, t);
  }
  Quat Inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
  Quat Normalized() const {
    float l = std::sqrt(x * x + y * y + z * z + w * w);
    return l > 1e-12f ? Quat{x / l, y / l, z / l, w / l} : Quat{};
  }
  // Compares components, so q and -q differ here although they describe the same rotation.
  bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Positive pitch tips forward down: Euler(90, 0, 0) turns +Z to -Y.
inline Quat Quat::Euler(float pitchDeg, float yawDeg, float rollDeg) {
  constexpr float kDeg = 3.14159265358979f / 180.0f;
  return AxisAngle({0, 1, 0}, yawDeg * kDeg) * AxisAngle({1, 0, 0}, pitchDeg * kDeg) *
         AxisAngle({0, 0, 1}, rollDeg * kDeg);
}

inline Quat Quat::LookRotation(const Vec3& dirIn, const Vec3& upIn) {
  Vec3 f = dirIn.Normalized();
  // After normalizing, the length is either about 1 or 0, so 0.5 tells them apart; a zero
  // direction gives the identity.
  if (f.Length() < 0.5f) return {};
  Vec3 r = Cross(upIn, f);
  // When up is parallel to the direction, their cross product vanishes. With the default up the
  // direction is then vertical, so the X axis can stand in.
  if (r.Length() < 1e-5f) r = Cross(Vec3{1, 0, 0}, f);
  r = r.Normalized();
  Vec3 u = Cross(f, r);
  // Rotation matrix columns r, u, f -> quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z,
        m22 = f.z;
  float tr = m00 + m11 + m22;
  Quat q;
  // The branches pick a component large enough to divide by, and s is four times that component.
  // Looking along -Z, the diagonal is -1, 1, -1, so the third branch runs with s = 4 and gives (0,
  // 1, 0, 0), a half turn about Y.
  if (tr > 0) {
    float s = std::sqrt(tr + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
};

// Column-major 4x4 matrix (OpenGL layout).
struct Mat4 {
  // The element at column c and row r is m[c * 4 + r]; the default is the identity.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Mat4 TRS(const Vec3& t, const Quat& q, const Vec3& s) {
    Mat4 r;
    // The columns are the scaled, then rotated axes, so a point is scaled first, then rotated,
    // then moved by t.
    Vec3 cx = q.Rotate({s.x, 0, 0}), cy = q.Rotate({0, s.y, 0}), cz = q.Rotate({0, 0, s.z});
    r.m[0] = cx.x;
    r.m[1] = cx.y;
    r.m[2] = cx.z;
    r.m[3] = 0;
    r.m[4] = cy.x;
    r.m[5] = cy.y;
    r.m[6] = cy.z;
    r.m[7] = 0;
    r.m[8] = cz.x;
    r.m[9] = cz.y;
    r.m[10] = cz.z;
    r.m[11] = 0;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    r.m[15] = 1;
    return r;
  }
  // The right matrix acts on a point first, so a parent's matrix goes on the left of its child's.
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float v = 0;
        for (int k = 0; k < 4; ++k) v += m[k * 4 + row] * o.m[c * 4 + k];
        r.m[c * 4 + row] = v;
      }
    return r;
  }
};

}  // namespace engine
