// JavaScript library of the browser build: pulls in what SDL2 built from source calls from its
// JavaScript (emscripten's own SDL2 port adds the same when it is used).
mergeInto(LibraryManager.library, {
  nh_sdl2_deps__deps: ['$autoResumeAudioContext', '$dynCall'],
  nh_sdl2_deps: function() {},
});
