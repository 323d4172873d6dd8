// The speakers' end of the sound path, in the audio thread: stereo frames arrive already
// resampled and filtered, each run with the context frame it belongs at, and are played there;
// what nothing was written for is silence. A run that arrives too late for its place is played
// from now on and counted.
class Speakers extends AudioWorkletProcessor {
  constructor() {
    super();
    // Frames: four seconds of room ahead, in whole render quanta, so that a quantum never wraps.
    this.size = Math.ceil((sampleRate * 4) / 128) * 128;
    this.ring = new Float32Array(this.size * 2);
    this.writeAt = -1;
    this.late = 0;
    this.port.onmessage = ({ data }) => {
      if (data.clear) {
        this.ring.fill(0);
        this.writeAt = -1;
        return;
      }
      this.write(data.frame, data.stereo);
    };
  }

  write(frame, stereo) {
    const frames = stereo.length / 2;
    // Runs that follow each other join up exactly, whatever rounding their times had.
    if (this.writeAt >= 0 && Math.abs(frame - this.writeAt) <= sampleRate / 50) frame = this.writeAt;
    if (frame < currentFrame) {
      this.late++;
      this.port.postMessage({ late: this.late });
      frame = currentFrame;
    }
    if (frame + frames > currentFrame + this.size) return;
    // The ring in at most two pieces, where it wraps.
    const at = frame % this.size;
    const first = Math.min(frames, this.size - at);
    this.ring.set(stereo.subarray(0, 2 * first), 2 * at);
    if (first < frames) this.ring.set(stereo.subarray(2 * first), 0);
    this.writeAt = frame + frames;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const n = left.length;
    const ring = this.ring;
    const from = (currentFrame % this.size) * 2;
    if (from + 2 * n <= ring.length) {
      for (let i = 0, at = from; i < n; i++, at += 2) {
        left[i] = ring[at];
        right[i] = ring[at + 1];
      }
      ring.fill(0, from, from + 2 * n);
      return true;
    }
    for (let i = 0; i < n; i++) {
      const at = ((currentFrame + i) % this.size) * 2;
      left[i] = ring[at];
      right[i] = ring[at + 1];
      ring[at] = ring[at + 1] = 0;
    }
    return true;
  }
}

registerProcessor('speakers', Speakers);
