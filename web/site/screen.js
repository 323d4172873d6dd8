// The emulated display on a canvas: the picture filling the page with black borders, scaled as
// the window's --scale does (the address's scale=sharp|integer). Sharp, at exact 4:3: a
// whole-number enlargement without smoothing into the canvas, which the compositor then stretches
// smoothly to the 4:3 box. Integer: the canvas holds the screen's own pixels and the compositor
// enlarges them by whole steps without smoothing (the steps nearest to 4:3), so nothing is
// rasterised in the page. A frame is drawn only when a new one is due; frames wait in a queue
// until their time is heard. And the screenshot files: the screen's own pixels (with their shape
// in the PNG) and the 1600x1200 copy.
export class Screen {
  constructor(canvas, scale = 'sharp') {
    this.canvas = canvas;
    this.integer = scale === 'integer';
    this.context = canvas.getContext('2d', { alpha: false });
    // The screen's own pixels: the shown canvas itself when the compositor does all the scaling.
    this.source = this.integer ? canvas : document.createElement('canvas');
    this.sourceContext = this.integer ? this.context : this.source.getContext('2d');
    canvas.style.imageRendering = this.integer ? 'pixelated' : 'auto';
    this.queue = [];
    this.pool = [];
    this.shown = null;  // the ImageData on the display
    this.dirty = false;
    this.placed = '';
    window.addEventListener('resize', () => this.layout());
    this.layout();
  }

  // The window's rule for whole-number steps (the WebAssembly's), once it is loaded: until then
  // the canvas, black and empty, fills the 4:3 box.
  useSteps(steps) {
    this.steps = steps;
    this.layout();
  }

  layout() {
    this.dirty = true;
    this.placed = '';
    if (!this.shown) this.place(320, 200);
    this.draw();
  }

  // The canvas's box on the page, set only when the window or the screen's size changes, so a
  // frame changes no style and the page is never laid out again for it.
  place(sw, sh) {
    const ratio = window.devicePixelRatio || 1;
    const W = window.innerWidth, H = window.innerHeight;
    const key = `${W}x${H}@${ratio}:${sw}x${sh}`;
    if (key === this.placed) return;
    this.placed = key;
    let w = Math.min(W, (H * 4) / 3), h = (w * 3) / 4;
    if (this.integer && this.steps && sw <= W * ratio && sh <= H * ratio) {
      const k = this.steps(sw, sh, Math.floor(W * ratio), Math.floor(H * ratio));
      w = (sw * k.x) / ratio;
      h = (sh * k.y) / ratio;
    }
    Object.assign(this.canvas.style, { left: `${(W - w) / 2}px`, top: `${(H - h) / 2}px`, width: `${w}px`, height: `${h}px` });
    this.box = { w: Math.max(1, Math.round(w * ratio)), h: Math.max(1, Math.round(h * ratio)) };
  }

  // A frame of the run, copied out of the module's memory, due at emulated time `t`.
  push(t, rgba, width, height) {
    let image = this.pool.pop();
    if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
    image.data.set(rgba);
    this.queue.push({ t, image });
    // A queue that nothing drains (a hidden tab) keeps its newest frames only.
    while (this.queue.length > 16) this.pool.push(this.queue.shift().image);
  }

  clear() {
    for (const f of this.queue) this.pool.push(f.image);
    this.queue = [];
  }

  // Shows the newest frame due by emulated time `t` (all of them when t is Infinity).
  showUpTo(t) {
    let next = null;
    while (this.queue.length && this.queue[0].t <= t) {
      if (next) this.pool.push(next.image);
      next = this.queue.shift();
    }
    if (!next) return;
    if (this.shown && this.shown !== next.image) this.pool.push(this.shown);
    this.show(next.image);
  }

  show(image) {
    this.shown = image;
    if (this.source.width !== image.width || this.source.height !== image.height) {
      this.source.width = image.width;
      this.source.height = image.height;
      this.placed = '';
    }
    this.sourceContext.putImageData(image, 0, 0);
    this.dirty = true;
    this.draw();
  }

  draw() {
    if (!this.dirty || !this.shown) return;
    this.dirty = false;
    const sw = this.source.width, sh = this.source.height;
    this.place(sw, sh);
    if (this.integer) return;
    const nx = Math.max(1, Math.floor(this.box.w / sw)), ny = Math.max(1, Math.floor(this.box.h / sh));
    if (this.canvas.width !== sw * nx || this.canvas.height !== sh * ny) {
      this.canvas.width = sw * nx;
      this.canvas.height = sh * ny;
    }
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.source, 0, 0, sw * nx, sh * ny);
  }

  // The screen's own pixels as a PNG, with the pixels' shape on a 4:3 display in its pHYs.
  async rawPng() {
    if (!this.shown) return null;
    const blob = await new Promise((r) => this.source.toBlob(r, 'image/png'));
    const { width, height } = this.source;
    const g = gcd(3 * width, 4 * height);
    return withPixelAspect(new Uint8Array(await blob.arrayBuffer()), (3 * width) / g, (4 * height) / g);
  }

  // 1600x1200: each pixel of mode 13h 5x6 exactly; the text screen sharply scaled.
  async largePng() {
    if (!this.shown) return null;
    const out = document.createElement('canvas');
    out.width = 1600;
    out.height = 1200;
    const c = out.getContext('2d');
    const sw = this.source.width, sh = this.source.height;
    const nx = Math.max(1, Math.floor(1600 / sw)), ny = Math.max(1, Math.floor(1200 / sh));
    const step = document.createElement('canvas');
    step.width = sw * nx;
    step.height = sh * ny;
    const s = step.getContext('2d');
    s.imageSmoothingEnabled = false;
    s.drawImage(this.source, 0, 0, step.width, step.height);
    c.imageSmoothingEnabled = step.width !== 1600 || step.height !== 1200;
    c.drawImage(step, 0, 0, 1600, 1200);
    const blob = await new Promise((r) => out.toBlob(r, 'image/png'));
    return new Uint8Array(await blob.arrayBuffer());
  }
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The PNG with a pHYs chunk (pixels per unit, unit unknown) after its header chunk.
function withPixelAspect(png, x, y) {
  const chunk = new Uint8Array(21);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, 9);
  chunk.set([0x70, 0x48, 0x59, 0x73], 4);  // "pHYs"
  view.setUint32(8, x);
  view.setUint32(12, y);
  chunk[16] = 0;
  view.setUint32(17, crc32(chunk.subarray(4, 17)));
  const headerEnd = 8 + 25;  // signature, then IHDR with its 13 bytes
  const out = new Uint8Array(png.length + chunk.length);
  out.set(png.subarray(0, headerEnd));
  out.set(chunk, headerEnd);
  out.set(png.subarray(headerEnd), headerEnd + chunk.length);
  return out;
}

export function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
