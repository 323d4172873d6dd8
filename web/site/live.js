// A live run: the speakers (an AudioWorklet) and the clock that paces the emulated PC by them.
// Emulated time t plays at context time start + t. The run may go `lead` seconds ahead of what
// is playing; frames are shown when their time is heard; a hidden tab suspends the context, and
// with it the clock, the sound and the run.
export class LiveRun {
  static lead = 0.1;
  static batch = 0.04;

  static async open() {
    const context = new AudioContext({ latencyHint: 'interactive' });
    await context.audioWorklet.addModule('speakers-worklet.js');
    const node = new AudioWorkletNode(context, 'speakers', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(context.destination);
    // Without a gesture yet the context waits, and with it the clock and the run.
    context.resume();
    return new LiveRun(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    this.late = 0;
    this.paused = false;
    node.port.onmessage = ({ data }) => {
      if (data.late) this.late = data.late;
    };
    this.restart(0);
    document.addEventListener('visibilitychange', () => this.applyPause());
  }

  // Emulated time `t` is to be heard from now on (a new run, or after skipping ahead).
  restart(t) {
    this.pending = null;
    this.node.port.postMessage({ clear: true });
    this.start = this.context.currentTime + LiveRun.lead - t;
  }

  get rate() {
    return this.context.sampleRate;
  }

  // The emulated time being heard now.
  heard() {
    const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
    const now = stamp && stamp.contextTime > 0 ? stamp.contextTime : this.context.currentTime;
    return now - this.start;
  }

  // The run's wait: on at once while it is less than `lead` ahead of the audio clock; once it
  // is, it sleeps until it may go on by `batch`, so that it wakes some 25 times a second.
  wait(seconds) {
    const allowed = () => this.context.currentTime - this.start + LiveRun.lead;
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
    if (!p) return;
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
    if (this.paused || document.hidden) this.context.suspend();
    else this.context.resume();
  }
}
