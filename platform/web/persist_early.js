// Start-up code of the browser build, run before the program's main: the player's saved data
// (IndexedDB through emscripten's IDBFS, at the folder app/WebMain.cpp names) is mounted and
// read in while the wasm is still downloading and compiling, instead of after main starts.
// main then waits only for what is left of it (platform/web/WebPage.cpp, nh_mount_idbfs).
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
