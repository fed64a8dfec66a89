// Start-up work of the browser build done before the program's main: the player's saved data
// (IndexedDB through emscripten's IDBFS, at the folder app/WebMain.cpp names) is mounted and
// read in as soon as the wasm is compiled, before main starts; main then waits only for what is
// left of it (platform/web/WebPage.cpp, nh_mount_idbfs). (The canvas's WebGL context is not
// made here ahead of main: measured, making it while the wasm compiled delayed main by more
// than it saved, docs/performance.md, "Web".)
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
