// The emulated display on a canvas: the picture filling the page with black borders, scaled as
// the window's --scale does (the address's scale=sharp|integer). Sharp, at exact 4:3: a
// whole-number enlargement without smoothing into the canvas, which the compositor then stretches
// smoothly to the 4:3 box. Integer: the canvas holds the screen's own pixels and the compositor
// enlarges them by whole steps without smoothing (the steps nearest to 4:3), so nothing is
// rasterised in the page. A frame is drawn only when a new one is due; frames wait in a queue
// until their time is heard.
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
