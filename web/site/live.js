// A live run: the speakers (an AudioWorklet) and the clock that paces the emulated PC by them.
// Emulated time t plays at clock time start + t. The run may go `lead` seconds ahead of what
// is playing; frames are shown when their time is heard; a hidden tab suspends the context, and
// with it the clock, the sound and the run.
// Where the browser's sound does not start (no output device, no sound server, a resume() that
// is refused or never settles) the audio clock stands still, and a run paced by it would never
// begin: once it has stood still for `stallAfter` while it should run, the run is paced by the
// wall clock instead, silent, and onSound(reason) tells the page. Should the audio clock move
// again, the run goes back to it and onSound('') says so.
export class LiveRun {
  static lead = 0.1;
  static batch = 0.04;
  static stallAfter = 0.6;
  static checkEvery = 100;

  static async open(onSound = () => {}) {
    return new LiveRun(onSound);
  }

  constructor(onSound) {
    this.onSound = onSound;
    this.late = 0;
    this.paused = false;
    this.node = null;
    this.wall = null;
    this.silentReason = '';
    this.silentAt = 0;
    try {
      this.context = new AudioContext({ latencyHint: 'interactive' });
    } catch (e) {
      this.context = null;
      this.silence(`the browser gave no audio context (${e.message})`);
    }
    if (this.context) {
      // The worklet is not waited for: a browser whose sound never starts may never load it.
      this.context.audioWorklet.addModule('speakers-worklet.js').then(() => {
        const node = new AudioWorkletNode(this.context, 'speakers', { numberOfInputs: 0, outputChannelCount: [2] });
        node.connect(this.context.destination);
        node.port.onmessage = ({ data }) => {
          if (data.late) this.late = data.late;
        };
        this.node = node;
      }, (e) => this.silence(`the speakers' worklet did not load (${e.message})`));
      this.moved = { time: this.context.currentTime, at: performance.now() };
      this.watch = setInterval(() => this.check(), LiveRun.checkEvery);
    }
    this.restart(0);
    document.addEventListener('visibilitychange', () => this.applyPause());
    this.applyPause();
  }

  get rate() {
    return this.context ? this.context.sampleRate : 48000;
  }

  get active() {
    return !this.paused && !document.hidden;
  }

  // The time the run is paced by: the audio clock, or the wall clock while the sound is off.
  clock() {
    return this.wall ? this.wall.now() : this.context.currentTime;
  }

  // Emulated time `t` is to be heard from now on (a new run, or after skipping ahead).
  restart(t) {
    this.pending = null;
    this.node?.port.postMessage({ clear: true });
    this.start = this.clock() + LiveRun.lead - t;
  }

  // The emulated time being heard now.
  heard() {
    if (this.wall) return this.clock() - this.start;
    const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
    const now = stamp && stamp.contextTime > 0 ? stamp.contextTime : this.context.currentTime;
    return now - this.start;
  }

  // Watches the audio clock while the run should go on: one that stands still turns the sound
  // off, one that moves again while it is off turns it back on.
  check() {
    const t = this.context.currentTime, now = performance.now();
    const moving = t !== this.moved.time;
    if (moving || !this.active) this.moved = { time: t, at: now };
    if (!this.active) return;
    if (!this.wall && now - this.moved.at > LiveRun.stallAfter * 1000) {
      const state = this.context.state;
      this.silence(state === 'running' ? 'the audio clock stands still' : `the audio output did not start (it stays ${state})`);
    } else if (this.wall && moving && this.context.state === 'running' && this.node) {
      // The run keeps its place: emulated time goes on from where the wall clock had it.
      this.start += t - this.wall.now();
      this.wall = null;
      this.silentReason = '';
      this.node.port.postMessage({ clear: true });
      this.onSound('');
    }
  }

  silence(reason) {
    if (this.wall) return;
    this.wall = new WallClock(this.context ? this.context.currentTime : 0);
    this.wall.run(this.active);
    this.pending = null;
    this.silentReason = reason;
    this.silentAt = performance.now();
    this.onSound(reason);
  }

  // The run's wait: on at once while it is less than `lead` ahead of the clock; once it is, it
  // sleeps until it may go on by `batch`, so that it wakes some 25 times a second.
  wait(seconds) {
    const allowed = () => this.clock() - this.start + LiveRun.lead;
    if (seconds < allowed()) return allowed();
    // What the run has played so far goes out before it sleeps.
    this.flush();
    return new Promise((resolve) => {
      const check = () => {
        const a = allowed();
        if (seconds + LiveRun.batch <= a) resolve(a);
        else setTimeout(check, Math.max(1, (seconds + LiveRun.batch - a) * 1000));
      };
      check();
    });
  }

  // Speakers' floats whose run ended at emulated time `end`. Runs that follow each other are
  // gathered and sent to the audio thread every `batch` of sound.
  play(stereo, end) {
    if (this.wall || !this.node) return;
    const frames = stereo.length / 2;
    const frame = Math.round((this.start + end) * this.rate) - frames;
    const p = this.pending;
    if (p && Math.abs(p.frame + p.frames - frame) > 1) this.flush();
    if (!this.pending) this.pending = { frame, frames: 0, parts: [] };
    this.pending.parts.push(new Float32Array(stereo));
    this.pending.frames += frames;
    if (this.pending.frames >= this.rate * LiveRun.batch) this.flush();
  }

  flush() {
    const p = this.pending;
    this.pending = null;
    if (!p || !this.node) return;
    const stereo = new Float32Array(p.frames * 2);
    let at = 0;
    for (const part of p.parts) {
      stereo.set(part, at);
      at += part.length;
    }
    this.node.port.postMessage({ frame: p.frame, stereo }, [stereo.buffer]);
  }

  setPaused(paused) {
    this.paused = paused;
    this.applyPause();
  }

  applyPause() {
    this.wall?.run(this.active);
    if (!this.context) return;
    // Neither promise is waited for: check() sees what the clock does.
    if (this.active) this.context.resume().catch((e) => this.silence(`the browser refused to start the sound (${e.message})`));
    else this.context.suspend().catch(() => {});
  }
}

// The wall clock from time `at` on, standing still while the run is paused.
class WallClock {
  constructor(at) {
    this.at = at;
    this.since = null;
  }

  now() {
    return this.since === null ? this.at : this.at + (performance.now() - this.since) / 1000;
  }

  run(on) {
    if (on && this.since === null) this.since = performance.now();
    else if (!on && this.since !== null) {
      this.at = this.now();
      this.since = null;
    }
  }
}
