# The browser build (emscripten): the third-party libraries come from build/web-deps/install
# (scripts/web_deps.sh builds SDL2, Bullet and Dear ImGui there from Debian's source packages);
# the header-only ones (nlohmann/json, stb_image_write) are the Debian packages' own headers,
# copied into the build folder so the compiler sees them without the host's /usr/include.
set(NH_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web-deps/install" CACHE PATH "Web libraries")
if(NOT EXISTS "${NH_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "no web libraries in ${NH_WEB_DEPS}: run bash scripts/web_deps.sh")
endif()
set(NH_WINDOWED OFF CACHE BOOL "" FORCE)
set(NH_TESTS OFF CACHE BOOL "" FORCE)
set(NH_BENCH OFF CACHE BOOL "" FORCE)

set(NH_WEB_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file(COPY /usr/include/nlohmann DESTINATION "${NH_WEB_HEADERS}")
file(COPY /usr/include/stb/stb_image_write.h DESTINATION "${NH_WEB_HEADERS}")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${NH_WEB_HEADERS}")

set(BULLET_INCLUDE_DIRS "${NH_WEB_DEPS}/include/bullet")
set(BULLET_LIBRARIES "${NH_WEB_DEPS}/lib/libBulletDynamics.a" "${NH_WEB_DEPS}/lib/libBulletCollision.a"
    "${NH_WEB_DEPS}/lib/libLinearMath.a")

add_library(nh_web_sdl2 INTERFACE)
target_include_directories(nh_web_sdl2 INTERFACE "${NH_WEB_DEPS}/include/SDL2")
target_link_libraries(nh_web_sdl2 INTERFACE "${NH_WEB_DEPS}/lib/libSDL2.a")
add_library(nh_web_imgui INTERFACE)
target_include_directories(nh_web_imgui INTERFACE "${NH_WEB_DEPS}/include/imgui"
                                                  "${NH_WEB_DEPS}/include/imgui/backends" "${NH_WEB_HEADERS}")
target_link_libraries(nh_web_imgui INTERFACE "${NH_WEB_DEPS}/lib/libimgui.a" nh_web_sdl2)

# C++ exceptions are caught in the game's libraries (scene loading, reflection).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# This clang's libc++ has only <experimental/coroutine> (platform/engine/Coroutine.h picks it).
add_compile_options(-Wno-deprecated-experimental-coroutine)
