// A terminal's WebGL renderer while it is shown: a hidden terminal gives its context up and draws
// with the DOM renderer, and so does one whose context was lost or could not be made, and every
// terminal where WebGL is drawn by the processor (no graphics card, or none the web view may use):
// there each WebGL frame costs the page's main thread far more than the DOM renderer's rows do.
import { WebglAddon } from "@xterm/addon-webgl";
import type { Terminal } from "@xterm/xterm";

// The desktop's web view (WebKitGTK, served on its own scheme) without its DMABUF renderer presents a
// canvas that does not keep its buffer one draw late, so there the buffer is kept; a browser needs
// no kept buffer.
const keepDrawingBuffer = () => globalThis.location?.protocol !== "http:" && globalThis.location?.protocol !== "https:";

const SOFTWARE_GL = /swiftshader|llvmpipe|softpipe|lavapipe|software/i;

let accelerated: boolean | null = null;

// Whether WebGL here is drawn by a graphics card, asked once per page of a throwaway context. A
// renderer that does not say what it is counts as a graphics card.
export function webglAccelerated(): boolean {
  if (accelerated !== null) return accelerated;
  accelerated = false;
  try {
    const canvas = document.createElement("canvas");
    const gl = canvas.getContext("webgl2");
    if (!gl) return accelerated;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const renderer = String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER));
    accelerated = !SOFTWARE_GL.test(renderer);
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  } catch {
    accelerated = false;
  }
  return accelerated;
}

export class WebglLayer {
  private addon: WebglAddon | null = null;
  private lost = false;

  constructor(
    private readonly term: Terminal,
    // The renderer now drawing.
    private readonly changed: (renderer: "webgl" | "dom") => void,
    // The WebGL renderer could not be given up.
    private readonly failed: (error: unknown) => void,
  ) {}

  setShown(shown: boolean): void {
    if (shown && !this.addon && !this.lost && webglAccelerated()) {
      try {
        const addon = new WebglAddon(keepDrawingBuffer());
        addon.onContextLoss(() => {
          this.lost = true;
          this.drop();
        });
        this.term.loadAddon(addon);
        this.addon = addon;
        this.changed("webgl");
      } catch {
        this.lost = true;
      }
    } else if (!shown && this.addon) {
      this.drop();
    }
  }

  drop(): void {
    const addon = this.addon;
    if (!addon) return;
    this.addon = null;
    try {
      addon.dispose();
    } catch (e) {
      this.failed(e);
    }
    this.changed("dom");
  }
}
