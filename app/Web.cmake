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

# Asyncify (the frame loop and the page's fetches wait for the browser inside C++ calls) only
# where such a wait can be on the stack, instead of in every function that makes an indirect
# call: a third less code to download and compile, and faster code at start-up. These are the
# functions between main and the waits of platform/web/WebPage.cpp and app/WebScriptPage.cpp
# (names as in the wasm's name section; '*' matches anything): main and the page calls; the
# frame loop (RunWindowedLoop, WindowedFrontEnd::Step, the std::function calls it makes: the
# loop's own callbacks and main's waits); a session script's commands that run frames
# (ScriptRunner and the script commands, which call back into the frame loop); the script's
# files fetched before it runs; and emscripten's dynCall helpers, through which the JavaScript
# wrappers of C++ exception handling call. A function that waits but is missing here breaks the
# frame loop: configure with -DNH_WEB_ASSERTIONS=ON for a build that stops at such a call
# ("unreachable" on the console) and run the browser tests on it.
set(NH_WEB_ASYNCIFY_ONLY
  "main"
  "dynCall_*"
  "web::*"
  "app::RunWindowedLoop(*)*"
  "app::PrepareBrowserScript(*)*"
  "app::FetchServedToLocal(*)*"
  "app::WaitForSavedData()*"
  "app::YieldToPage()*"
  "render::WindowedFrontEnd::Step(*)*"
  "qa::ScriptRunner::*"
  "qa::(anonymous namespace)::*"
  "qa::Register*::$*"
  "std::__2::__function::__func<main::*>::operator()(*)*"
  "std::__2::__function::__func<app::RunWindowedLoop(*)*>::operator()(*)*"
  "std::__2::__function::__func<qa::*>::operator()(*)*"
  "std::__2::__function::__func<bool (*)(*)*>::operator()(*)*"
  "std::__2::__function::__func<void (*)(), std::__2::allocator<void (*)()>, void ()>::operator()()")
string(JOIN "\n" nh_asyncify_only ${NH_WEB_ASYNCIFY_ONLY})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/asyncify_only.txt CONTENT "${nh_asyncify_only}\n")
option(NH_WEB_ASSERTIONS "browser build with emscripten's run-time checks (Asyncify's included)" OFF)

target_link_options(needlehunt PRIVATE
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=1048576 "-sASYNCIFY_ONLY=@${CMAKE_BINARY_DIR}/asyncify_only.txt"
  $<$<BOOL:${NH_WEB_ASSERTIONS}>:-sASSERTIONS=1>
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
  -sFETCH=1 -lidbfs.js -sENVIRONMENT=web --profiling-funcs
  "--js-library=${CMAKE_SOURCE_DIR}/platform/web/library_needlehunt.js"
  "--pre-js=${CMAKE_SOURCE_DIR}/platform/web/before_main.js"
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=nh_sdl2_deps
  -sEXPORTED_FUNCTIONS=_main,_htons,_ntohs,_nh_locate,_nh_scene,_nh_project,_nh_ad_close,_nh_joystick,_nh_camera,_nh_stats,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  "--preload-file=${CMAKE_SOURCE_DIR}/data@/nh/data"
  "--preload-file=${NH_WEB_FONT}@/nh/fonts/DejaVuSans.ttf")
set_property(TARGET needlehunt APPEND PROPERTY LINK_DEPENDS ${NH_WEB_FONT}
             ${CMAKE_SOURCE_DIR}/platform/web/library_needlehunt.js
             ${CMAKE_SOURCE_DIR}/platform/web/before_main.js ${CMAKE_BINARY_DIR}/asyncify_only.txt)
