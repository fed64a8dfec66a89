# The browser program: the same session code as the desktop program, with the browser's main
# (WebMain.cpp) instead of the command line, linked to .js + .wasm beside our own index.html.
# The same layer libraries as the desktop program (the game, the QA harness, the simulated
# services), with the browser's front end in place of the desktop one.
add_library(nh_app_web STATIC Session.cpp AppSettings.cpp ServiceHub.cpp Autoplay.cpp Windowed.cpp
            WebScript.cpp WebScriptPage.cpp)
target_include_directories(nh_app_web PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(nh_app_web PUBLIC nh_qa nh_game nh_simulations nh_render_web
                      PRIVATE nh_warnings nlohmann_json::nlohmann_json)
target_compile_definitions(nh_app_web PUBLIC NH_RESOURCE_DIR="/nh")
target_compile_definitions(nh_app_web PRIVATE NH_HAVE_RENDER=1 NH_HAVE_AUDIO=1)

add_executable(needlehunt WebMain.cpp)
target_link_libraries(needlehunt PRIVATE nh_app_web nh_warnings)
set_target_properties(needlehunt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site SUFFIX ".js")
set(NH_WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
target_link_options(needlehunt PRIVATE
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=1048576
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sFETCH=1 -lidbfs.js -sENVIRONMENT=web --profiling-funcs
  "--js-library=${CMAKE_SOURCE_DIR}/platform/web/library_needlehunt.js"
  "--pre-js=${CMAKE_SOURCE_DIR}/platform/web/persist_early.js"
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=nh_sdl2_deps
  -sEXPORTED_FUNCTIONS=_main,_htons,_ntohs,_nh_locate,_nh_scene,_nh_project,_nh_ad_close,_nh_joystick,_nh_camera,_nh_stats,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  "--preload-file=${CMAKE_SOURCE_DIR}/data@/nh/data"
  "--preload-file=${NH_WEB_FONT}@/nh/fonts/DejaVuSans.ttf")
set_property(TARGET needlehunt APPEND PROPERTY LINK_DEPENDS ${NH_WEB_FONT}
             ${CMAKE_SOURCE_DIR}/platform/web/library_needlehunt.js
             ${CMAKE_SOURCE_DIR}/platform/web/persist_early.js)
