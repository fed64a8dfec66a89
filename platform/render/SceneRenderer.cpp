#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/engine/Camera.h"
#include "platform/engine/Renderers.h"
#include "platform/render/Gl.h"
#include "platform/render/PrimitiveMeshes.h"

namespace render {

namespace {

constexpr int kModeLit = 0, kModeOutline = 1, kModeShadow = 2;
constexpr float kShadowMaxRadius = 1.5f;  // objects wider than this cast no blob shadow
constexpr float kFloorMinRadius = 2.5f;   // boxes wider than this count as floors
constexpr float kShadowFadeHeight = 2.5f;

const char* kVertexShader = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iExtra;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec4 vColor;
out vec3 vWorld;
out vec2 vLocal;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vNormal = mat3(m) * (aNormal * iExtra.xyz);
  vColor = iColor;
  vWorld = w.xyz;
  vLocal = aPos.xz;
  gl_Position = uViewProj * w;
}
)";

const char* kFragmentShader = R"(in vec3 vNormal;
in vec4 vColor;
in vec3 vWorld;
in vec2 vLocal;
uniform int uMode;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform float uAmbient;
uniform vec3 uSky;
uniform vec3 uCamPos;
uniform float uFog;
out vec4 fragColor;
void main() {
  if (uMode == 1) { fragColor = vec4(vColor.rgb, 1.0); return; }
  if (uMode == 2) {
    float d = length(vLocal) * 2.0;
    float a = vColor.a * (1.0 - smoothstep(0.2, 1.0, d));
    fragColor = vec4(0.0, 0.0, 0.0, a);
    return;
  }
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  float diffuse = max(dot(n, -uLightDir), 0.0);
  float hemi = 0.5 + 0.5 * n.y;
  vec3 ambient = uAmbient * mix(vec3(0.55, 0.5, 0.45), vec3(1.0, 1.0, 1.05), hemi);
  vec3 c = vColor.rgb * (ambient + uLightColor * diffuse);
  float haze = 1.0 - exp(-length(vWorld - uCamPos) * uFog);
  fragColor = vec4(mix(c, uSky, haze * 0.6), vColor.a);
}
)";

uint32_t Compile(GLenum type, const char* src, std::string& error) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {kGlslHeader, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader compile failed: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

float ColumnLength(const engine::Mat4& m, int c) {
  return std::sqrt(m.m[c * 4] * m.m[c * 4] + m.m[c * 4 + 1] * m.m[c * 4 + 1] +
                   m.m[c * 4 + 2] * m.m[c * 4 + 2]);
}

bool OutlineLit(const engine::SceneObject& o, engine::Color& color, float& width) {
  for (const engine::SceneObject* p = &o; p; p = p->Parent())
    if (auto* outline = p->GetComponent<engine::Outline>(); outline && outline->enabled) {
      color = outline->color;
      width = outline->width;
      return true;
    }
  return false;
}

struct Floor {
  float top, x0, x1, z0, z1;
};

}  // namespace

SceneRenderer::SceneRenderer() {
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error_);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragmentShader, error_) : 0;
  if (vs && fs) {
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetProgramInfoLog(program_, sizeof log, nullptr, log);
      error_ = std::string("shader link failed: ") + log;
      glDeleteProgram(program_);
      program_ = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program_) return;
  uViewProj_ = glGetUniformLocation(program_, "uViewProj");
  uMode_ = glGetUniformLocation(program_, "uMode");
  uLightDir_ = glGetUniformLocation(program_, "uLightDir");
  uLightColor_ = glGetUniformLocation(program_, "uLightColor");
  uAmbient_ = glGetUniformLocation(program_, "uAmbient");
  uSky_ = glGetUniformLocation(program_, "uSky");
  uCamPos_ = glGetUniformLocation(program_, "uCamPos");
  uFog_ = glGetUniformLocation(program_, "uFog");
  for (int i = 0; i < 5; ++i)
    Upload(meshes_[i], MakePrimitive(static_cast<engine::PrimitiveMesh>(i)));
  Upload(shadowQuad_, MakeShadowQuad());
}

SceneRenderer::~SceneRenderer() {
  auto release = [](GpuMesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    GLuint buffers[3] = {m.vbo, m.ibo, m.instances};
    glDeleteBuffers(3, buffers);
  };
  for (auto& m : meshes_) release(m);
  release(shadowQuad_);
  if (program_) glDeleteProgram(program_);
}

void SceneRenderer::Upload(GpuMesh& mesh, const MeshData& data) {
  glGenVertexArrays(1, &mesh.vao);
  glBindVertexArray(mesh.vao);
  glGenBuffers(1, &mesh.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
               data.vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                        reinterpret_cast<void*>(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                        reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
  glGenBuffers(1, &mesh.ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)), data.indices.data(),
               GL_STATIC_DRAW);
  mesh.indexCount = static_cast<int>(data.indices.size());
  glGenBuffers(1, &mesh.instances);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.instances);
  for (int i = 0; i < 6; ++i) {
    glEnableVertexAttribArray(2 + i);
    glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(i * 4 * sizeof(float))));
    glVertexAttribDivisor(2 + i, 1);
  }
  glBindVertexArray(0);
}

void SceneRenderer::DrawBatch(GpuMesh& mesh, const std::vector<Instance>& list, int mode) {
  if (list.empty()) return;
  glUniform1i(uMode_, mode);
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.instances);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(Instance)),
               list.data(), GL_STREAM_DRAW);
  glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr,
                          static_cast<GLsizei>(list.size()));
  ++stats_.drawCalls;
}

void SceneRenderer::Draw(engine::Engine& engine, int width, int height, double realTime) {
  stats_ = {};
  engine::Camera* cam = engine.MainCamera();
  glViewport(0, 0, width, height);
  engine::Color bg = cam ? cam->background : engine::Color{0.12f, 0.13f, 0.16f, 1};
  glClearColor(bg.r, bg.g, bg.b, 1);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!cam || !program_ || width <= 0 || height <= 0) return;
  cam->aspect = static_cast<float>(width) / static_cast<float>(height);

  for (int i = 0; i < 5; ++i) {
    opaque_[i].clear();
    transparent_[i].clear();
    outlined_[i].clear();
  }
  shadows_.clear();

  std::vector<engine::MeshRenderer*> renderers;
  engine.FindAll(renderers);
  // Rim brightness pulses gently so the highlight reads as "live".
  float pulse = 0.85f + 0.15f * static_cast<float>(std::sin(realTime * 6.0));
  std::vector<Floor> floors;
  struct Caster {
    float x, z, bottom, radius;
  };
  std::vector<Caster> casters;
  for (engine::MeshRenderer* r : renderers) {
    if (!r->enabled) continue;
    const engine::SceneObject& o = r->Object();
    engine::Mat4 m = o.WorldMatrix();
    int kind = static_cast<int>(r->mesh);
    if (kind < 0 || kind > 4) continue;
    engine::Vec3 size = PrimitiveSize(r->mesh);
    float s[3] = {ColumnLength(m, 0), ColumnLength(m, 1), ColumnLength(m, 2)};
    Instance inst;
    std::copy(std::begin(m.m), std::end(m.m), inst.model);
    inst.color[0] = r->color.r;
    inst.color[1] = r->color.g;
    inst.color[2] = r->color.b;
    inst.color[3] = r->color.a;
    for (int k = 0; k < 3; ++k) inst.extra[k] = 1.0f / std::max(s[k] * s[k], 1e-10f);
    inst.extra[3] = 0;
    (r->color.a < 0.999f ? transparent_ : opaque_)[kind].push_back(inst);
    ++stats_.meshes;

    engine::Color oc;
    float ow = 0;
    if (OutlineLit(o, oc, ow) && ow > 0) {
      Instance rim = inst;
      float axis[3] = {size.x, size.y, size.z};
      for (int c = 0; c < 3; ++c) {
        float k = 1 + 2 * ow / std::max(s[c] * axis[c], 1e-3f);
        for (int row = 0; row < 3; ++row) rim.model[c * 4 + row] *= k;
      }
      rim.color[0] = std::min(1.0f, oc.r * pulse);
      rim.color[1] = std::min(1.0f, oc.g * pulse);
      rim.color[2] = std::min(1.0f, oc.b * pulse);
      outlined_[kind].push_back(rim);
      ++stats_.outlines;
    }

    float hx = s[0] * size.x / 2, hy = s[1] * size.y / 2, hz = s[2] * size.z / 2;
    float px = m.m[12], py = m.m[13], pz = m.m[14];
    float radius = std::max(hx, hz);
    if (r->mesh == engine::PrimitiveMesh::Plane)
      floors.push_back({py, px - hx, px + hx, pz - hz, pz + hz});
    else if (r->mesh == engine::PrimitiveMesh::Box && radius > kFloorMinRadius)
      floors.push_back({py + hy, px - hx, px + hx, pz - hz, pz + hz});
    else if (radius <= kShadowMaxRadius && r->color.a > 0.5f)
      casters.push_back({px, pz, py - hy, radius});
  }
  for (const Caster& c : casters) {
    float ground = -1e30f;
    for (const Floor& f : floors)
      if (f.top <= c.bottom + 0.05f && f.top > ground && c.x >= f.x0 && c.x <= f.x1 &&
          c.z >= f.z0 && c.z <= f.z1)
        ground = f.top;
    if (ground < -1e29f) continue;
    float h = std::max(0.0f, c.bottom - ground);
    float alpha = 0.45f * std::clamp(1 - h / kShadowFadeHeight, 0.0f, 1.0f);
    if (alpha < 0.02f) continue;
    float d = 2.4f * c.radius * (1 + 0.25f * h);
    engine::Mat4 q = engine::Mat4::TRS({c.x, ground + 0.01f, c.z}, {}, {d, 1, d});
    Instance inst;
    std::copy(std::begin(q.m), std::end(q.m), inst.model);
    inst.color[0] = inst.color[1] = inst.color[2] = 0;
    inst.color[3] = alpha;
    inst.extra[0] = inst.extra[1] = inst.extra[2] = 1;
    inst.extra[3] = 0;
    shadows_.push_back(inst);
  }
  stats_.shadows = shadows_.size();

  // View: the camera's inverse transform with Z mirrored into OpenGL's -Z view direction.
  const engine::SceneObject& co = cam->Object();
  engine::Mat4 view = engine::Mat4::TRS({}, {}, {1, 1, -1}) *
                      engine::Mat4::TRS({}, co.Rotation().Inverse(), {1, 1, 1}) *
                      engine::Mat4::TRS(-co.Position(), {}, {1, 1, 1});
  engine::Mat4 viewProj = cam->ProjectionMatrix() * view;

  engine::Vec3 lightDir = engine::Vec3{0.35f, -1, 0.25f}.Normalized();
  engine::Color lightColor{1, 0.97f, 0.9f, 1};
  float intensity = 1, ambient = 0.35f;
  if (auto* light = engine.FindFirst<engine::DirectionalLight>()) {
    lightDir = light->Object().Forward().Normalized();
    lightColor = light->color;
    intensity = light->intensity;
    ambient = light->ambient;
  }

  glUseProgram(program_);
  glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, viewProj.m);
  glUniform3f(uLightDir_, lightDir.x, lightDir.y, lightDir.z);
  glUniform3f(uLightColor_, lightColor.r * intensity, lightColor.g * intensity,
              lightColor.b * intensity);
  glUniform1f(uAmbient_, ambient);
  glUniform3f(uSky_, bg.r, bg.g, bg.b);
  engine::Vec3 cp = co.Position();
  glUniform3f(uCamPos_, cp.x, cp.y, cp.z);
  glUniform1f(uFog_, 0.015f);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);  // the Z mirror turns counter-clockwise triangles clockwise
  glCullFace(GL_BACK);
  for (int i = 0; i < 5; ++i) {
    if (i == static_cast<int>(engine::PrimitiveMesh::Plane)) glDisable(GL_CULL_FACE);
    DrawBatch(meshes_[i], opaque_[i], kModeLit);
    glEnable(GL_CULL_FACE);
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1, -1);
  DrawBatch(shadowQuad_, shadows_, kModeShadow);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  for (int i = 0; i < 5; ++i) DrawBatch(meshes_[i], outlined_[i], kModeOutline);
  glCullFace(GL_BACK);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  for (int i = 0; i < 5; ++i) DrawBatch(meshes_[i], transparent_[i], kModeLit);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace render
