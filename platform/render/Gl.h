// The OpenGL API the front ends draw with: OpenGL 3.3 core on the desktop, OpenGL ES 3.0
// (WebGL 2) in the browser. The shaders are written once in the common subset of GLSL 3.30 and
// GLSL ES 3.00; kGlslHeader is the version line (and, for ES, the default precisions) put
// before each of them.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif

namespace render {

#ifdef __EMSCRIPTEN__
inline constexpr const char* kGlslHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp "
    "sampler2DArray;\n";
inline constexpr const char* kImGuiGlslVersion = "#version 300 es";
#else
inline constexpr const char* kGlslHeader = "#version 330 core\n";
inline constexpr const char* kImGuiGlslVersion = "#version 330 core";
#endif

}  // namespace render
