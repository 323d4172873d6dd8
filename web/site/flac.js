// FLAC files made in the page with libFLAC (libflacjs, loaded on first use): 16-bit samples from
// the speakers' floats, streamed into the encoder in blocks, and the stream's header completed at
// the end with its length and checksum, as a file written in one go has them.

let library = null;

// Resolves with libflacjs' Flac object once its WebAssembly is ready.
function loadFlac() {
  library ??= new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'libflac.min.wasm.js';
    script.onerror = () => reject(new Error('libflac.min.wasm.js could not be loaded'));
    script.onload = () => {
      const flac = window.Flac;
      if (flac.isReady()) resolve(flac);
      else flac.on('ready', () => resolve(flac));
    };
    document.head.appendChild(script);
  });
  return library;
}

export class FlacEncoder {
  static blockFrames = 1 << 16;

  static async open(rate, channels = 2) {
    return new FlacEncoder(await loadFlac(), rate, channels);
  }

  constructor(flac, rate, channels) {
    this.flac = flac;
    this.channels = channels;
    this.chunks = [];
    this.info = null;
    this.block = new Int32Array(FlacEncoder.blockFrames * channels);
    this.used = 0;
    this.frames = 0;
    // Compression 5 (flac's default), no verification, libFLAC's own block size.
    this.encoder = flac.create_libflac_encoder(rate, channels, 16, 5, 0, false, 0);
    if (!this.encoder) throw new Error('libFLAC could not make an encoder');
    const status = flac.init_encoder_stream(this.encoder, (bytes) => this.chunks.push(bytes.slice()),
      (info) => { this.info = info; });
    if (status !== 0) throw new Error(`libFLAC could not start its stream (status ${status})`);
  }

  // Interleaved 16-bit samples (as the WebAssembly made them, by the native files' rule).
  add(samples) {
    for (let at = 0; at < samples.length;) {
      const n = Math.min(samples.length - at, this.block.length - this.used);
      this.block.set(samples.subarray(at, at + n), this.used);
      this.used += n;
      at += n;
      if (this.used === this.block.length) this.flush();
    }
  }

  flush() {
    const frames = this.used / this.channels;
    if (frames > 0 && !this.flac.FLAC__stream_encoder_process_interleaved(this.encoder, this.block.subarray(0, this.used), frames))
      throw new Error('libFLAC could not encode a block');
    this.frames += frames;
    this.used = 0;
  }

  // The whole file's bytes.
  finish() {
    this.flush();
    const done = this.flac.FLAC__stream_encoder_finish(this.encoder);
    this.flac.FLAC__stream_encoder_delete(this.encoder);
    if (!done) throw new Error('libFLAC could not finish the stream');
    const file = new Uint8Array(this.chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of this.chunks) {
      file.set(c, at);
      at += c.length;
    }
    completeStreamInfo(file, this.frames, this.info?.md5sum);
    return file;
  }
}

// A stream written without seeking leaves STREAMINFO's sample count and MD5 at zero: they are
// written in here. The block follows "fLaC" and its 4-byte header; the 36-bit count sits in the
// low nibble of byte 13 and bytes 14-17 of the block, the MD5 in bytes 18-33.
function completeStreamInfo(file, frames, md5) {
  const info = 8;
  if (file.length < info + 34 || String.fromCharCode(...file.subarray(0, 4)) !== 'fLaC' || (file[4] & 0x7f) !== 0) return;
  file[info + 13] = (file[info + 13] & 0xf0) | (Math.floor(frames / 2 ** 32) & 0x0f);
  new DataView(file.buffer, file.byteOffset).setUint32(info + 14, frames >>> 0);
  if (md5 && /^[0-9a-f]{32}$/i.test(md5))
    for (let i = 0; i < 16; i++) file[info + 18 + i] = parseInt(md5.slice(2 * i, 2 * i + 2), 16);
}
