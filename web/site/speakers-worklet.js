// The speakers' end of the sound path, in the audio thread: stereo frames arrive already
// resampled and filtered, each run with the context frame it belongs at, and are played there;
// what nothing was written for is silence. A run that arrives too late for its place is played
// from now on and counted.
class Speakers extends AudioWorkletProcessor {
  constructor() {
    super();
    this.size = sampleRate * 4;  // frames: four seconds of room ahead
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
    for (let i = 0; i < frames; i++) {
      const at = ((frame + i) % this.size) * 2;
      this.ring[at] = stereo[2 * i];
      this.ring[at + 1] = stereo[2 * i + 1];
    }
    this.writeAt = frame + frames;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; i++) {
      const at = ((currentFrame + i) % this.size) * 2;
      left[i] = this.ring[at];
      right[i] = this.ring[at + 1];
      this.ring[at] = 0;
      this.ring[at + 1] = 0;
    }
    return true;
  }
}

registerProcessor('speakers', Speakers);
