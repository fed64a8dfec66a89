/*
 * Draws the 3D scene with OpenGL. The constructor builds the programs, meshes and textures once;
 * if a program fails, program_ is 0 and DrawScene only clears. Each frame Draw picks the window or
 * a smaller offscreen target and calls DrawScene, which sorts mesh renderers and particles into
 * Instance lists, then passes each list to DrawBatch as one instanced draw. The passes run in a
 * fixed order because later ones rely on the depth left by earlier ones. DrawBatch remembers the
 * bound program in currentMode_, so code that binds another must reset it to -1.
 */
#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "platform/engine/Camera.h"
#include "platform/engine/Particles.h"
#include "platform/engine/Renderers.h"
#include "platform/render/Gl.h"
#include "platform/render/PrimitiveMeshes.h"
#include "platform/render/ProceduralTextures.h"

namespace render {

namespace {

// One program per way of drawing, each compiled with only its own code (MODE below): under a
// software renderer every branch of a shader runs for every pixel, masked, so one program
// with a run-time mode would pay for the texture read and the lighting in every pass.
constexpr int kModeLit = 0, kModeOutline = 1, kModeShadow = 2, kModeGlow = 3, kModeUnlit = 4;
// Indexed by the kMode constants, so the order here must match their values; Link puts the chosen
// line ahead of the fragment shader.
const char* const kModeDefines[] = {"#define MODE 0\n", "#define MODE 1\n", "#define MODE 2\n",
                                    "#define MODE 3\n", "#define MODE 4\n"};
// Opaque meshes drawn nearest-first by kind: the heap's props before the mound under them and
// the floor, walls and big boxes last, so that what the pile covers fails the depth test early
// instead of being shaded and then drawn over.
constexpr engine::PrimitiveMesh kOpaqueOrder[engine::kMeshKinds] = {
    engine::PrimitiveMesh::Bale,     engine::PrimitiveMesh::Sack,   engine::PrimitiveMesh::Bucket,
    engine::PrimitiveMesh::Stick,    engine::PrimitiveMesh::Sphere, engine::PrimitiveMesh::Capsule,
    engine::PrimitiveMesh::Cylinder, engine::PrimitiveMesh::Mound,  engine::PrimitiveMesh::Box,
    engine::PrimitiveMesh::Plane};
// Meets MakeTextureLayer's rule of a power of two of at least 16, and gives the finest cloud
// octave (64 cells) two texels per cell.
constexpr int kTextureSize = 128;
// Compared with the larger half extent in X/Z, not the full width: 1.5 means an object 3 units
// across. Mounds are exempt.
constexpr float kShadowMaxRadius = 1.5f;  // objects wider than this cast no blob shadow
// Also a half extent, so a box must be more than 5 units across in X or Z to count as a floor. A
// box between the two limits is neither floor nor caster.
constexpr float kFloorMinRadius = 2.5f;   // boxes wider than this count as floors
// Height above the floor at which a blob shadow has faded to nothing.
constexpr float kShadowFadeHeight = 2.5f;

// The inputs at locations 2 to 7 come once per instance and must match the order Upload describes.
// iExtra.xyz holds 1 / scale² per axis: multiplied into the normal before the matrix, it leaves a
// net 1 / scale, which keeps normals perpendicular under uneven scaling. Its inverse square root
// gives the scale back for the texture coordinates, so a box edge 3 units long spans 6 repeats of
// the texture.
const char* kVertexShader = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iExtra;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
// Few interpolated values and little per-pixel work (a software renderer interpolates each
// value and runs each instruction at every pixel): the colour and texture layer are the
// instance's own (flat), the texture coordinates are chosen here, and so is the light (the
// one directional light and the sky/ground ambient, without highlights, change little across
// a triangle): the diffuse term for the side the normal points to and for the other side
// (planes and the open bucket are seen from both), and how much the normal faces up.
out vec3 vLight;
flat out vec4 vColor;
out vec2 vLocal;
out vec2 vUv;
flat out float vLayer;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(m) * (aNormal * iExtra.xyz));
  float facing = dot(n, -uLightDir);
  vLight = vec3(max(facing, 0.0), max(-facing, 0.0), 0.5 + 0.5 * n.y);
  vColor = iColor;
  vLocal = aPos.xz;
  // Texture coordinates in object space times the object's scale: the texture sticks to the
  // object as it moves and keeps one density whatever its size.
  // Projected along the local axis the surface faces most at this corner.
  vec3 tex = aPos * inversesqrt(max(iExtra.xyz, vec3(1e-8))) * 2.0;
  vec3 an = abs(aNormal);
  vUv = an.x > an.y && an.x > an.z ? tex.yz : (an.y > an.z ? tex.xz : tex.xy);
  vLayer = iExtra.w;
  gl_Position = uViewProj * w;
}
)";

const char* kFragmentShader = R"(in vec3 vLight;
flat in vec4 vColor;
in vec2 vLocal;
in vec2 vUv;
flat in float vLayer;
uniform sampler2DArray uTex;
uniform vec3 uLightColor;
uniform float uAmbient;
uniform vec3 uSky;
uniform float uFog;
out vec4 fragColor;
void main() {
#if MODE == 1
  fragColor = vec4(vColor.rgb, 1.0);
#elif MODE == 2
  float d = length(vLocal) * 2.0;
  float a = vColor.a * (1.0 - smoothstep(0.2, 1.0, d));
  fragColor = vec4(0.0, 0.0, 0.0, a);
#elif MODE == 3
  fragColor = vec4(vColor.rgb * vColor.a, vColor.a);
#elif MODE == 4
  fragColor = vColor;
#else
  vec3 base = vColor.rgb;
  if (vLayer > 0.5) {
    vec3 t = texture(uTex, vec3(vUv, vLayer)).rgb;  // one texture read per pixel
    base *= 0.35 + 1.3 * t;
  }
  float diffuse = gl_FrontFacing ? vLight.x : vLight.y;
  float hemi = gl_FrontFacing ? vLight.z : 1.0 - vLight.z;
  vec3 ambient = uAmbient * mix(vec3(0.55, 0.5, 0.45), vec3(1.0, 1.0, 1.05), hemi);
  vec3 c = base * (ambient + uLightColor * diffuse);
  // The haze by the pixel's depth along the view (1 / gl_FragCoord.w, the clip w): no
  // interpolated position and no square root per pixel; 1 - exp(-x) by its first three terms
  // (within 0.01 up to x = 0.6, beyond the walls): a software renderer's exp costs more than
  // the rest of the lighting.
  float x = min(uFog / gl_FragCoord.w, 1.0);
  float haze = x * (1.0 - x * (0.5 - x * 0.16667));
  fragColor = vec4(mix(c, uSky, haze * 0.6), vColor.a);
#endif
}
)";

// The sky: a dome around the camera drawn at the far plane, a gradient from the horizon to the
// zenith with drifting clouds from the cloud texture. The gradient, the cloud texture's
// coordinates and the clouds' strength are worked out per vertex of the dome (its rings are
// close together where they change fastest), so a sky pixel costs one texture read and a blend.
const char* kSkyVertexShader = R"(layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
uniform vec3 uSky;
uniform float uTime;
out vec3 vColor;
out vec2 vUv;
out float vCloud;
void main() {
  float h = aPos.y;
  vec3 horizon = mix(uSky, vec3(1.0, 0.97, 0.9), 0.45);
  vec3 zenith = uSky * vec3(0.55, 0.7, 0.95);
  vColor = h >= 0.0 ? mix(horizon, zenith, smoothstep(0.0, 0.7, h))
                    : mix(horizon, vec3(0.4, 0.45, 0.35), smoothstep(0.0, -0.2, h));
  vUv = aPos.xz / (max(h, 0.0) + 0.12) * 0.18 + vec2(uTime * 0.004, 0.0);
  vCloud = 0.85 * smoothstep(0.0, 0.3, h);
  // A direction (w = 0): the camera's position drops out, so the dome turns with the camera
  // but never moves or clips with it; z = w puts it at the far plane, behind everything.
  vec4 p = uViewProj * vec4(aPos, 0.0);
  gl_Position = p.xyww;
}
)";

// Noise below 0.48 is clear sky and above 0.75 full cloud. vCloud then scales the result, from 0
// at the horizon to at most 0.85 higher up, so clouds fade out before the horizon.
const char* kSkyFragmentShader = R"(in vec3 vColor;
in vec2 vUv;
in float vCloud;
uniform sampler2D uClouds;
out vec4 fragColor;
void main() {
  // The clouds are magnified everywhere (under a texel per pixel even at the horizon), so
  // they have a texture of their own: one channel, bilinear, no mip levels, so a software
  // renderer's read has no level to choose and no layer to clamp (the texture read was
  // about half of the sky's cost per pixel).
  float cloud = smoothstep(0.48, 0.75, texture(uClouds, vUv).r);
  fragColor = vec4(mix(vColor, vec3(1.0, 1.0, 0.98), cloud * vCloud), 1.0);
}
)";

// The scene drawn at a reduced resolution, scaled up to the window: one full-screen triangle
// reading the scene's colour with bilinear filtering.
const char* kUpscaleVertexShader = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Alpha is written as 1, so the blending done in the offscreen image leaves no transparency in the
// window.
const char* kUpscaleFragmentShader = R"(in vec2 vUv;
uniform sampler2D uScene;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uScene, vUv).rgb, 1.0); }
)";

// Returns the shader's name, or 0 with the driver's log in `error`. The caller owns the shader and
// must delete it.
uint32_t Compile(GLenum type, const char* src, const char* defines, std::string& error) {
  GLuint s = glCreateShader(type);
  // The three strings are compiled as one text in this order, so MODE is defined before the shader
  // body tests it.
  const char* parts[3] = {kGlslHeader, defines, src};
  glShaderSource(s, 3, parts, nullptr);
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

// The scale along local axis c: matrices are column-major, so column c holds that axis in world
// space and its length is the scale. The column's fourth element is left out.
float ColumnLength(const engine::Mat4& m, int c) {
  return std::sqrt(m.m[c * 4] * m.m[c * 4] + m.m[c * 4 + 1] * m.m[c * 4 + 1] +
                   m.m[c * 4 + 2] * m.m[c * 4 + 2]);
}

// Walks from the object up through its parents, so an outline on a parent lights its whole
// subtree. The nearest enabled outline wins, even one of width 0, which the caller then treats as
// no outline. `color` and `width` are written only when the result is true.
bool OutlineLit(const engine::SceneObject& o, engine::Color& color, float& width) {
  for (const engine::SceneObject* p = &o; p; p = p->Parent())
    if (auto* outline = p->GetComponent<engine::Outline>(); outline && outline->enabled) {
      color = outline->color;
      width = outline->width;
      return true;
    }
  return false;
}

// A surface that can receive blob shadows: its top height and its X/Z rectangle in world space.
struct Floor {
  float top, x0, x1, z0, z1;
};

}  // namespace

// Compiles and links a vertex + fragment pair (the fragment shader after `defines`); 0 with
// `error` set on failure.
uint32_t Link(const char* vsSrc, const char* fsSrc, std::string& error, const char* defines = "") {
  // The fragment shader is compiled only if the vertex shader succeeded, so `error` keeps the
  // first failure.
  GLuint vs = Compile(GL_VERTEX_SHADER, vsSrc, "", error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fsSrc, defines, error) : 0;
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      error = std::string("shader link failed: ") + log;
      glDeleteProgram(program);
      program = 0;
    }
  }
  // Once linked, the program no longer needs the shader objects; GL keeps an attached shader alive
  // until its program is deleted.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

SceneRenderer::SceneRenderer() {
  // A mode added without its define line would read past the table, so the sizes are checked at
  // compile time.
  static_assert(std::size(kModeDefines) == kDrawModes);
  bool ok = true;
  // Stops at the first failure. Each later link also runs only if the ones before it worked, so a
  // nonzero upscaleProgram_ proves that every program exists.
  for (int mode = 0; mode < kDrawModes && ok; ++mode) {
    DrawProgram& d = programs_[mode];
    d.id = Link(kVertexShader, kFragmentShader, error_, kModeDefines[mode]);
    ok = d.id != 0;
  }
  if (ok) skyProgram_ = Link(kSkyVertexShader, kSkyFragmentShader, error_);
  if (skyProgram_) upscaleProgram_ = Link(kUpscaleVertexShader, kUpscaleFragmentShader, error_);
  // Releases whatever was built and returns before any mesh or texture is made. error_ keeps the
  // message and program_ = 0 tells DrawScene not to draw.
  if (!upscaleProgram_) {
    for (DrawProgram& d : programs_)
      if (d.id) glDeleteProgram(d.id);
    if (skyProgram_) glDeleteProgram(skyProgram_);
    programs_ = {};
    program_ = skyProgram_ = 0;
    return;
  }
  program_ = programs_[kModeLit].id;
  // A mode that does not use a uniform reports location -1, and GL ignores writes to it, so
  // DrawScene can set the same uniforms on all programs.
  for (DrawProgram& d : programs_) {
    d.uViewProj = glGetUniformLocation(d.id, "uViewProj");
    d.uLightDir = glGetUniformLocation(d.id, "uLightDir");
    d.uLightColor = glGetUniformLocation(d.id, "uLightColor");
    d.uAmbient = glGetUniformLocation(d.id, "uAmbient");
    d.uSky = glGetUniformLocation(d.id, "uSky");
    d.uFog = glGetUniformLocation(d.id, "uFog");
    glUseProgram(d.id);
    // Samplers hold a texture unit, not a texture. The surface array is on unit 0 and the clouds
    // on unit 1, so drawing the sky does not disturb the array's binding.
    glUniform1i(glGetUniformLocation(d.id, "uTex"), 0);
  }
  glUseProgram(skyProgram_);
  glUniform1i(glGetUniformLocation(skyProgram_, "uClouds"), 1);
  glUseProgram(0);
  glUseProgram(upscaleProgram_);
  glUniform1i(glGetUniformLocation(upscaleProgram_, "uScene"), 0);
  glUseProgram(0);
  uSkyViewProj_ = glGetUniformLocation(skyProgram_, "uViewProj");
  uSkyColor_ = glGetUniformLocation(skyProgram_, "uSky");
  uSkyTime_ = glGetUniformLocation(skyProgram_, "uTime");
  // Slot i holds the mesh whose enum value is i; DrawScene relies on that when it indexes by kind.
  for (int i = 0; i < engine::kMeshKinds; ++i)
    Upload(meshes_[i], MakePrimitive(static_cast<engine::PrimitiveMesh>(i)));
  Upload(shadowQuad_, MakeShadowQuad());
  Upload(particleMesh_, MakeParticle());
  {
    // The dome is set up apart from Upload because it is drawn once, without instances. Only the
    // position is enabled, though the stride still steps over the normal stored in each vertex.
    MeshData dome = MakeSkyDome();
    glGenVertexArrays(1, &skyVao_);
    glBindVertexArray(skyVao_);
    glGenBuffers(1, &skyVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, skyVbo_);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(dome.vertices.size() * sizeof(MeshVertex)),
                 dome.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glGenBuffers(1, &skyIbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, skyIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(dome.indices.size() * sizeof(uint32_t)),
                 dome.indices.data(), GL_STATIC_DRAW);
    skyIndexCount_ = static_cast<int>(dome.indices.size());
    // The index buffer's binding belongs to the vertex array, so the array is unbound first; later
    // buffer work then cannot change it.
    glBindVertexArray(0);
  }
  // Stays empty: the upscale shader makes its three corners from gl_VertexID, but a core profile
  // still wants a vertex array bound to draw.
  glGenVertexArrays(1, &upscaleVao_);

  // The surface textures, one layer each of a 2D array, with mipmaps.
  glGenTextures(1, &textures_);
  glBindTexture(GL_TEXTURE_2D_ARRAY, textures_);
  // Reserves all layers at once without data; the loop fills them one by one.
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, kTextureSize, kTextureSize, kTextureLayers, 0,
               GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  for (int layer = 0; layer < kTextureLayers; ++layer) {
    std::vector<uint8_t> pixels = MakeTextureLayer(layer, kTextureSize);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, kTextureSize, kTextureSize, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
  }
  // Minified: one texel of one mip level per pixel (no blend within or between levels), the
  // cheapest read that still does not shimmer at a distance; magnified (close up): bilinear.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // Must follow the loop, since the smaller levels are computed from the finished layers. The
  // minifying filter reads those levels, and without them the texture would be incomplete.
  glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

  // The clouds: their layer's first channel as a texture of its own (see the sky's shader).
  {
    std::vector<uint8_t> rgba = MakeTextureLayer(kCloudLayer, kTextureSize);
    std::vector<uint8_t> red(rgba.size() / 4);
    // The cloud layer is grey (r = g = b), so keeping one byte in four loses nothing.
    for (size_t i = 0; i < red.size(); ++i) red[i] = rgba[i * 4];
    glGenTextures(1, &clouds_);
    glBindTexture(GL_TEXTURE_2D, clouds_);
    // One byte per texel: by default GL expects rows to start on 4-byte boundaries, which would
    // skew a size that is not a multiple of 4. The default is put back for other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kTextureSize, kTextureSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 red.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // This texture has one level only, so the filter must not ask for mip levels; GL's default
    // minifying filter does.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

// Needs the GL context that created the objects to be current. Deleting a buffer named 0 is
// ignored by GL, so the buffers need no test of their own, also after a failed constructor.
SceneRenderer::~SceneRenderer() {
  auto release = [](GpuMesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    GLuint buffers[3] = {m.vbo, m.ibo, m.instances};
    glDeleteBuffers(3, buffers);
  };
  for (auto& m : meshes_) release(m);
  release(shadowQuad_);
  release(particleMesh_);
  if (skyVao_) glDeleteVertexArrays(1, &skyVao_);
  GLuint skyBuffers[2] = {skyVbo_, skyIbo_};
  glDeleteBuffers(2, skyBuffers);
  if (upscaleVao_) glDeleteVertexArrays(1, &upscaleVao_);
  if (upscaleProgram_) glDeleteProgram(upscaleProgram_);
  ReleaseTarget();
  if (textures_) glDeleteTextures(1, &textures_);
  if (clouds_) glDeleteTextures(1, &clouds_);
  if (skyProgram_) glDeleteProgram(skyProgram_);
  for (DrawProgram& d : programs_)
    if (d.id) glDeleteProgram(d.id);
}

// Fills a GpuMesh with fixed vertex and index buffers plus an empty instance buffer that DrawBatch
// fills for each draw. The vertex array is bound first, because it records the attribute setup and
// the index buffer that follow. Call it once per mesh: it makes new GL objects without releasing
// old ones.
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
  // Each attribute pointer remembers the buffer bound when it is set, so the instance buffer must
  // be bound before the loop.
  glBindBuffer(GL_ARRAY_BUFFER, mesh.instances);
  // An Instance is read as six vec4 in a row: four matrix columns, the colour, then the extra
  // values, at byte offsets 0, 16 and so on to 80. Changing its fields means changing this loop
  // and the shader inputs together.
  for (int i = 0; i < 6; ++i) {
    glEnableVertexAttribArray(2 + i);
    glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(i * 4 * sizeof(float))));
    // Divisor 1 advances the attribute once per instance rather than once per vertex.
    glVertexAttribDivisor(2 + i, 1);
  }
  glBindVertexArray(0);
}

// Draws all instances in `list` with one call, switching program only when the mode changes.
// Blending, culling and depth state are the caller's business. An empty list costs nothing and
// leaves the bound program as it was.
void SceneRenderer::DrawBatch(GpuMesh& mesh, const std::vector<Instance>& list, int mode) {
  if (list.empty()) return;
  if (mode != currentMode_) {
    glUseProgram(programs_[mode].id);
    currentMode_ = mode;
  }
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.instances);
  // Replaces the buffer's whole contents. One mesh may be drawn several times a frame (opaque,
  // outline, transparent), and GL keeps the earlier data for draws already issued.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(Instance)),
               list.data(), GL_STREAM_DRAW);
  // The null pointer is an offset of 0 into the index buffer recorded in the vertex array.
  glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr,
                          static_cast<GLsizei>(list.size()));
  ++stats_.drawCalls;
}

// Frees the offscreen image and zeroes its names and size, so calling it twice is harmless and the
// next PrepareTarget builds anew.
void SceneRenderer::ReleaseTarget() {
  if (targetFbo_) glDeleteFramebuffers(1, &targetFbo_);
  if (targetColor_) glDeleteTextures(1, &targetColor_);
  if (targetDepth_) glDeleteRenderbuffers(1, &targetDepth_);
  targetFbo_ = targetColor_ = targetDepth_ = 0;
  targetWidth_ = targetHeight_ = 0;
}

// Makes sure an offscreen target of exactly this size exists, reusing the current one if it fits.
// Returns false, with nothing kept, if the driver rejects the combination. Building a target
// changes the framebuffer binding, so the caller must save it before and restore it after.
bool SceneRenderer::PrepareTarget(int width, int height) {
  if (targetFbo_ && width == targetWidth_ && height == targetHeight_) return true;
  ReleaseTarget();
  glGenTextures(1, &targetColor_);
  glBindTexture(GL_TEXTURE_2D, targetColor_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Without clamping, bilinear reads at the border would blend in the opposite edge of the
  // picture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenRenderbuffers(1, &targetDepth_);
  glBindRenderbuffer(GL_RENDERBUFFER, targetDepth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &targetFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetColor_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, targetDepth_);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Stored before the check, because ReleaseTarget resets them if the target proves unusable.
  targetWidth_ = width;
  targetHeight_ = height;
  if (!complete) ReleaseTarget();
  return complete;
}

// Draws one frame into the framebuffer bound on entry. `scale` below 1 renders fewer pixels and
// stretches them: 1280x720 at 0.75 is drawn at 960x540. At 1 or more, or when the offscreen target
// cannot be made, the scene is drawn directly at full size.
void SceneRenderer::Draw(engine::Engine& engine, int width, int height, double realTime,
                         float scale) {
  // At least one pixel, since a target of size 0 would not be complete.
  int sw = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * scale)));
  int sh = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * scale)));
  GLint previous = 0;
  // The size test skips the detour when rounding gives the full size anyway, as for a 1x1 window
  // at 0.5.
  if (scale < 1 && width > 0 && height > 0 && (sw < width || sh < height)) {
    // The window's framebuffer need not be 0, so the binding is read before PrepareTarget can
    // change it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    if (PrepareTarget(sw, sh)) {
      glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
      DrawScene(engine, sw, sh, realTime);
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
      glViewport(0, 0, width, height);
      // DrawScene leaves the depth test on; the full-screen triangle must cover every pixel,
      // whatever the window's depth buffer holds.
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glUseProgram(upscaleProgram_);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, targetColor_);
      glBindVertexArray(upscaleVao_);
      // The corners are (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole screen once
      // clipped, without the diagonal seam of two.
      glDrawArrays(GL_TRIANGLES, 0, 3);
      // Counted after DrawScene, which resets the statistics.
      ++stats_.drawCalls;
      glBindVertexArray(0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glUseProgram(0);
      return;
    }
    // PrepareTarget failed and may have left another framebuffer bound; put back the caller's
    // before drawing at full size.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  } else if (targetFbo_) {
    ReleaseTarget();  // back to full size: the offscreen image is not needed
  }
  DrawScene(engine, width, height, realTime);
}

// Collects the frame's instances, then draws them into the bound framebuffer. It works in two
// halves: the first fills lists and makes no draw calls, the second sets GL state and draws pass
// by pass.
void SceneRenderer::DrawScene(engine::Engine& engine, int width, int height, double realTime) {
  stats_ = {};
  engine::Camera* cam = engine.MainCamera();
  glViewport(0, 0, width, height);
  engine::Color bg = cam ? cam->background : engine::Color{0.12f, 0.13f, 0.16f, 1};
  glClearColor(bg.r, bg.g, bg.b, 1);
  // glClear obeys the depth mask, so writing must be on or the old depth would remain.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Without a camera or programs, or with an empty window, the frame is just the background
  // colour.
  if (!cam || !program_ || width <= 0 || height <= 0) return;
  // Must be set before ProjectionMatrix is called below, or the picture would be stretched.
  cam->aspect = static_cast<float>(width) / static_cast<float>(height);

  // clear() keeps the vectors' memory, so a steady scene does not allocate these lists again each
  // frame.
  for (int i = 0; i < engine::kMeshKinds; ++i) {
    opaque_[i].clear();
    transparent_[i].clear();
    outlined_[i].clear();
  }
  shadows_.clear();
  particles_.clear();
  glowing_.clear();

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
    // `kind` indexes the mesh lists, so a value outside the enum is skipped.
    if (kind < 0 || kind >= engine::kMeshKinds) continue;
    engine::Vec3 size = PrimitiveSize(r->mesh);
    float s[3] = {ColumnLength(m, 0), ColumnLength(m, 1), ColumnLength(m, 2)};
    Instance inst;
    std::copy(std::begin(m.m), std::end(m.m), inst.model);
    inst.color[0] = r->color.r;
    inst.color[1] = r->color.g;
    inst.color[2] = r->color.b;
    inst.color[3] = r->color.a;
    // 1 / scale² per axis for the vertex shader: scale 2 gives 0.25. The lower bound keeps an axis
    // scaled to 0 from dividing by zero.
    for (int k = 0; k < 3; ++k) inst.extra[k] = 1.0f / std::max(s[k] * s[k], 1e-10f);
    // The texture layer travels as a float because it shares a vec4 with the scale factors. The
    // next statement files the instance as transparent when its alpha is below 0.999.
    inst.extra[3] = static_cast<float>(r->texture);
    (r->color.a < 0.999f ? transparent_ : opaque_)[kind].push_back(inst);
    ++stats_.meshes;

    engine::Color oc;
    float ow = 0;
    if (OutlineLit(o, oc, ow) && ow > 0) {
      // The rim is an enlarged copy of the mesh, drawn later with only its far sides showing.
      Instance rim = inst;
      float axis[3] = {size.x, size.y, size.z};
      for (int c = 0; c < 3; ++c) {
        // Grows each axis by the outline width on both sides, so the rim is equally thick on long
        // and short sides: width 0.05 on a size of 1 gives 1.1, on a size of 2 gives 1.05. Only
        // the first three rows are scaled, and the position column is untouched, so the copy stays
        // centred.
        float k = 1 + 2 * ow / std::max(s[c] * axis[c], 1e-3f);
        for (int row = 0; row < 3; ++row) rim.model[c * 4 + row] *= k;
      }
      rim.color[0] = std::min(1.0f, oc.r * pulse);
      rim.color[1] = std::min(1.0f, oc.g * pulse);
      rim.color[2] = std::min(1.0f, oc.b * pulse);
      rim.extra[3] = 0;
      outlined_[kind].push_back(rim);
      ++stats_.outlines;
    }

    // Half extents in world units: the mesh's own size times the object's scale.
    float hx = s[0] * size.x / 2, hy = s[1] * size.y / 2, hz = s[2] * size.z / 2;
    float px = m.m[12], py = m.m[13], pz = m.m[14];
    float radius = std::max(hx, hz);
    // Sorts the object into floor, shadow caster or neither. A plane is a floor at its own height,
    // a big box at its top face. Casters must be small (or a mound) and more than half opaque.
    if (r->mesh == engine::PrimitiveMesh::Plane)
      floors.push_back({py, px - hx, px + hx, pz - hz, pz + hz});
    else if (r->mesh == engine::PrimitiveMesh::Box && radius > kFloorMinRadius)
      floors.push_back({py + hy, px - hx, px + hx, pz - hz, pz + hz});
    else if ((radius <= kShadowMaxRadius || r->mesh == engine::PrimitiveMesh::Mound) &&
             r->color.a > 0.5f)
      casters.push_back({px, pz, py - hy, radius});
  }
  // Runs after the loop above, since a floor may come later in the list than the objects standing
  // on it.
  for (const Caster& c : casters) {
    // Looks for the highest floor under the caster's centre. The 0.05 tolerance still accepts a
    // floor the object has sunk into slightly; the huge negative start value means none was found.
    float ground = -1e30f;
    for (const Floor& f : floors)
      if (f.top <= c.bottom + 0.05f && f.top > ground && c.x >= f.x0 && c.x <= f.x1 &&
          c.z >= f.z0 && c.z <= f.z1)
        ground = f.top;
    if (ground < -1e29f) continue;
    float h = std::max(0.0f, c.bottom - ground);
    // The shadow weakens and widens with height: a caster of radius 0.5 at height 1 gets alpha
    // 0.27 and a blob 1.5 across, against 0.45 and 1.2 when it rests on the floor. Past a height
    // of about 2.39 it is too faint and is skipped.
    float alpha = 0.45f * std::clamp(1 - h / kShadowFadeHeight, 0.0f, 1.0f);
    if (alpha < 0.02f) continue;
    float d = 2.4f * c.radius * (1 + 0.25f * h);
    // The quad is lifted 0.01 above the floor so the two do not fight over the same depth.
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

  // Particles: unlit blobs that shrink a little and fade out over their life.
  std::vector<engine::ParticleEmitter*> emitters;
  engine.FindAll(emitters);
  for (engine::ParticleEmitter* e : emitters)
    for (const engine::Particle& p : e->Particles()) {
      // t is the share of life used up. Halfway through, a particle has 0.8 of its size and 0.75
      // of its alpha; at the end it has 0.6 and 0.
      float t = std::clamp(p.age / p.life, 0.0f, 1.0f);
      float d = p.size * (1 - 0.4f * t);
      // The angles follow from the particle's age, so it tumbles without storing any rotation.
      engine::Mat4 q = engine::Mat4::TRS(
          p.position, engine::Quat::Euler(p.age * 240, p.age * 170, 0), {d, d, d});
      Instance inst;
      std::copy(std::begin(q.m), std::end(q.m), inst.model);
      inst.color[0] = p.color.r;
      inst.color[1] = p.color.g;
      inst.color[2] = p.color.b;
      inst.color[3] = p.color.a * (1 - t * t);
      float k = 1.0f / std::max(d * d, 1e-10f);
      inst.extra[0] = inst.extra[1] = inst.extra[2] = k;
      inst.extra[3] = 0;
      (e->glow ? glowing_ : particles_).push_back(inst);
    }
  stats_.particles = particles_.size() + glowing_.size();

  // View: the camera's inverse transform with Z mirrored into OpenGL's -Z view direction.
  const engine::SceneObject& co = cam->Object();
  // Read from right to left: move the camera to the origin, undo its rotation, then mirror Z. The
  // mirror also reverses the triangles' winding, which glFrontFace below makes up for.
  engine::Mat4 view = engine::Mat4::TRS({}, {}, {1, 1, -1}) *
                      engine::Mat4::TRS({}, co.Rotation().Inverse(), {1, 1, 1}) *
                      engine::Mat4::TRS(-co.Position(), {}, {1, 1, 1});
  engine::Mat4 viewProj = cam->ProjectionMatrix() * view;

  // Used when the scene has no directional light. The vector points the way the light travels; the
  // shader negates it.
  engine::Vec3 lightDir = engine::Vec3{0.35f, -1, 0.25f}.Normalized();
  engine::Color lightColor{1, 0.97f, 0.9f, 1};
  float intensity = 1, ambient = 0.35f;
  if (auto* light = engine.FindFirst<engine::DirectionalLight>()) {
    lightDir = light->Object().Forward().Normalized();
    lightColor = light->color;
    intensity = light->intensity;
    ambient = light->ambient;
  }

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D_ARRAY, textures_);
  // Uniforms belong to a program, so each mode needs its own copy of the frame's values.
  for (const DrawProgram& d : programs_) {
    glUseProgram(d.id);
    glUniformMatrix4fv(d.uViewProj, 1, GL_FALSE, viewProj.m);
    glUniform3f(d.uLightDir, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(d.uLightColor, lightColor.r * intensity, lightColor.g * intensity,
                lightColor.b * intensity);
    glUniform1f(d.uAmbient, ambient);
    // The camera's background doubles as sky and haze colour, so distant surfaces fade towards the
    // sky behind them.
    glUniform3f(d.uSky, bg.r, bg.g, bg.b);
    glUniform1f(d.uFog, 0.015f);
  }
  // The loop left its last program bound; -1 matches no mode and forces the first DrawBatch to
  // bind its own.
  currentMode_ = -1;

  glEnable(GL_DEPTH_TEST);
  // LEQUAL rather than LESS, because the sky is drawn at exactly the depth the buffer was cleared
  // to.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);  // the Z mirror turns counter-clockwise triangles clockwise
  glCullFace(GL_BACK);
  for (engine::PrimitiveMesh kind : kOpaqueOrder) {
    int i = static_cast<int>(kind);
    // Planes and the open bucket are seen from both sides.
    if (kind == engine::PrimitiveMesh::Plane || kind == engine::PrimitiveMesh::Bucket)
      glDisable(GL_CULL_FACE);
    DrawBatch(meshes_[i], opaque_[i], kModeLit);
    // Back on after each kind, so turning it off for planes and buckets does not carry over to the
    // next mesh.
    glEnable(GL_CULL_FACE);
  }
  {
    // Drawn at the far plane after the opaque meshes: only the pixels nothing covers run it.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // The sky has to come before the blended passes: they write no depth, so a later sky would
    // paint over them.
    glUseProgram(skyProgram_);
    glUniformMatrix4fv(uSkyViewProj_, 1, GL_FALSE, viewProj.m);
    glUniform3f(uSkyColor_, bg.r, bg.g, bg.b);
    // Wrapped to keep precision in a float. The clouds drift 0.004 tiles per second, so 10000
    // seconds are exactly 40 tiles and the wrap causes no visible jump.
    glUniform1f(uSkyTime_, static_cast<float>(std::fmod(realTime, 10000.0)));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, clouds_);
    glBindVertexArray(skyVao_);
    glDrawElements(GL_TRIANGLES, skyIndexCount_, GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    ++stats_.drawCalls;
    glDepthMask(GL_TRUE);
    // The sky bound its own program without DrawBatch knowing. If the shadow and outline lists
    // were empty, the transparent meshes would otherwise be drawn with the sky's program.
    currentMode_ = -1;
  }

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Blended shapes are tested against the depth buffer but not written to it, so overlapping
  // shadows do not cut holes in each other.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pulls the shadows slightly towards the viewer in depth, on top of their 0.01 lift, so they
  // still win against the floor far away.
  glPolygonOffset(-1, -1);
  DrawBatch(shadowQuad_, shadows_, kModeShadow);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  // Only the far sides of the enlarged copies are drawn. Where the object itself is in front, the
  // depth test hides them, which leaves just the rim around its silhouette; so the opaque meshes
  // must already be in the depth buffer.
  glCullFace(GL_FRONT);
  for (int i = 0; i < engine::kMeshKinds; ++i) DrawBatch(meshes_[i], outlined_[i], kModeOutline);
  glCullFace(GL_BACK);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  // Transparent meshes come after everything that writes depth, so solid objects in front hide
  // them and those behind show through.
  for (int i = 0; i < engine::kMeshKinds; ++i) DrawBatch(meshes_[i], transparent_[i], kModeLit);
  DrawBatch(particleMesh_, particles_, kModeUnlit);
  // With ONE as the destination factor the background is kept and the glow is added, so
  // overlapping sparkles grow brighter.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);  // sparkles add light
  DrawBatch(particleMesh_, glowing_, kModeGlow);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Puts back the usual depth writing, blending, culling and winding, so the mirrored front face
  // does not leak into other drawing. The depth test stays on.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace render
