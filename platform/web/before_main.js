// Start-up work of the browser build done before the program's main, while the wasm downloads
// and compiles and the page would otherwise only wait:
// - the canvas's WebGL 2 context, made with the attributes the program's window asks for
//   (SDL2 through emscripten's EGL: no alpha channel, a depth buffer, no stencil, no
//   antialiasing); the program's GL layer then takes it instead of making its own
//   (-sGL_PREINITIALIZED_CONTEXT, app/Web.cmake). Made in the page's next task, after this
//   script has started the downloads; main makes its own if this one is not there.
// - the player's saved data (IndexedDB through emscripten's IDBFS, at the folder
//   app/WebMain.cpp names), mounted and read in before main starts; main then waits only for
//   what is left of it (platform/web/WebPage.cpp, nh_mount_idbfs).
setTimeout(function () {
  if (Module['preinitializedWebGLContext'] || !Module['canvas']) return;
  var gl = null;
  try {
    gl = Module['canvas'].getContext('webgl2', {
      alpha: false, depth: true, stencil: false, antialias: false
    });
  } catch (e) {
  }
  if (gl) Module['preinitializedWebGLContext'] = gl;
}, 0);

Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  var path = '/persist';
  var early = Module['nhEarlyMount'] = { path: path };
  early.done = new Promise(function (resolve) {
    try {
      FS.mkdirTree(path);
      FS.mount(IDBFS, {}, path);
    } catch (e) {
      resolve(0);
      return;
    }
    FS.syncfs(true, function (err) { resolve(err ? 0 : 1); });
  });
});
