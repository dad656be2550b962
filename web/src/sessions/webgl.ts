// A terminal's WebGL renderer while it is shown: a hidden terminal gives its context up and draws
// with the DOM renderer, and so does one whose context was lost or could not be made, and every
// terminal where WebGL is drawn by the processor (no graphics card, or none the web view may use):
// there each WebGL frame costs the page's main thread far more than the DOM renderer's rows do.
// The addon's script is fetched only where WebGL is drawn by a graphics card: a window that never
// draws with it does not keep its code.
import type { WebglAddon } from "@xterm/addon-webgl";
import type { Terminal } from "@xterm/xterm";

// The desktop's web view (WebKitGTK, served on its own scheme) without its DMABUF renderer presents a
// canvas that does not keep its buffer one draw late, so there the buffer is kept; a browser needs
// no kept buffer.
const keepDrawingBuffer = () => globalThis.location?.protocol !== "http:" && globalThis.location?.protocol !== "https:";

const SOFTWARE_GL = /swiftshader|llvmpipe|softpipe|lavapipe|software/i;

let accelerated: boolean | null = null;

// Whether WebGL here is drawn by a graphics card, asked once per page of a throwaway context. A
// renderer that does not say what it is counts as a graphics card.
function webglAccelerated(): boolean {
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

type AddonClass = typeof WebglAddon;
let addonClass: AddonClass | null = null;
let addonLoad: Promise<AddonClass> | null = null;

function loadAddon(): Promise<AddonClass> {
  addonLoad ??= import("@xterm/addon-webgl").then((m) => (addonClass = m.WebglAddon));
  return addonLoad;
}

export class WebglLayer {
  private addon: WebglAddon | null = null;
  private lost = false;
  private shown = false;
  private disposed = false;

  constructor(
    private readonly term: Terminal,
    // The renderer now drawing.
    private readonly changed: (renderer: "webgl" | "dom") => void,
    // The WebGL renderer could not be given up.
    private readonly failed: (error: unknown) => void,
  ) {}

  setShown(shown: boolean): void {
    this.shown = shown;
    if (shown && !this.addon && !this.lost && webglAccelerated()) {
      if (!addonClass) {
        // The DOM renderer draws until the script is in; the addon is taken then if still shown.
        loadAddon().then(
          () => {
            if (this.shown && !this.disposed) this.setShown(true);
          },
          () => (this.lost = true),
        );
        return;
      }
      try {
        const addon = new addonClass(keepDrawingBuffer());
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

  // The terminal is going away: a script still loading attaches nothing.
  dispose(): void {
    this.disposed = true;
    this.drop();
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
