// The page's side of a run, as imports of the WebAssembly module: each calls the handlers the
// page put on Module.page (see site/machine.js). web_wait may return a promise, which suspends
// the run until it resolves: in the JSPI build the page wraps the import as
// WebAssembly.Suspending; in the Asyncify build it unwinds the run here and rewinds it on wake.
mergeInto(LibraryManager.library, {
#if ASYNCIFY
  web_wait__deps: ['$Asyncify'],
#endif
  web_wait: function (seconds) {
#if ASYNCIFY
    // A rewinding run comes back through here for the value it slept on, without a new wait.
    if (Asyncify.state === Asyncify.State.Rewinding) return Asyncify.handleSleep(null);
    var allowed = Module.page.wait(seconds);
    if (!(allowed instanceof Promise)) return allowed;
    return Asyncify.handleSleep(function (wakeUp) {
      allowed.then(wakeUp);
    });
#else
    return Module.page.wait(seconds);
#endif
  },
  web_frame: function (seconds, rgba, width, height) {
    Module.page.frame(seconds, HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  web_audio: function (stereo, frames) {
    Module.page.audio(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + frames * 2));
  },
  web_pcm: function (stereo, frames) {
    Module.page.pcm(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
  },
  web_console: function (text, bytes) {
    Module.page.console(HEAPU8.slice(text, text + bytes));
  },
  web_progress: function (shown, position, positions, pattern, row, speed, tempo, channels, tenths, lengthTenths,
                          volume, mostVolume, loop, newRow, levels, line) {
    Module.page.progress(shown ? { position, positions, pattern, row, speed, tempo, channels, tenths, lengthTenths,
      volume, mostVolume, loop: !!loop, newRow: !!newRow, levels: Array.from(HEAPU8.subarray(levels, levels + 8)),
      line: UTF8ToString(line) } : null);
  },
  web_info: function (json) {
    Module.page.info(JSON.parse(UTF8ToString(json)));
  },
});
