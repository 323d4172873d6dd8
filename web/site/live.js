// A live run: the speakers (an AudioWorklet) and the clock that paces the emulated PC by them.
// Emulated time t plays at context time start + t. The run may go `lead` seconds ahead of what
// is playing; frames are shown when their time is heard; a hidden tab suspends the context, and
// with it the clock, the sound and the run.
export class LiveRun {
  static lead = 0.06;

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

  // The run's wait: on at once while it is less than `lead` ahead of the audio clock.
  wait(seconds) {
    const allowed = () => this.context.currentTime - this.start + LiveRun.lead;
    if (seconds < allowed()) return allowed();
    return new Promise((resolve) => {
      const check = () => {
        const a = allowed();
        if (seconds < a) resolve(a);
        else setTimeout(check, Math.max(1, (seconds - a) * 1000));
      };
      setTimeout(check, Math.max(1, (seconds - allowed()) * 1000));
    });
  }

  // Speakers' floats whose run ended at emulated time `end`.
  play(stereo, end) {
    const frames = stereo.length / 2;
    const frame = Math.round((this.start + end) * this.rate) - frames;
    const copy = new Float32Array(stereo);
    this.node.port.postMessage({ frame, stereo: copy }, [copy.buffer]);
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
