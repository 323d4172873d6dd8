// The page's side of a run, as imports of the WebAssembly module: each calls the handlers the
// page put on Module.page (see site/machine.js). web_wait may return a promise, which suspends
// the run until it resolves (the import is wrapped as WebAssembly.Suspending there).
mergeInto(LibraryManager.library, {
  web_wait: function (seconds) {
    return Module.page.wait(seconds);
  },
  web_frame: function (kind, seconds, index, rgba, width, height) {
    Module.page.frame(kind, seconds, index, HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  web_audio: function (stereo, frames) {
    Module.page.audio(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + frames * 2));
  },
  web_console: function (text, bytes) {
    Module.page.console(HEAPU8.slice(text, text + bytes));
  },
});
