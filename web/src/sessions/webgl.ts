// A terminal's WebGL renderer while it is shown: a hidden terminal gives its context up and draws
// with the DOM renderer, and so does one whose context was lost or could not be made.
import { WebglAddon } from "@xterm/addon-webgl";
import type { Terminal } from "@xterm/xterm";

// The desktop's web view (WebKitGTK, served on its own scheme) without its DMABUF renderer presents a
// canvas that does not keep its buffer one draw late, so there the buffer is kept; a browser needs
// no kept buffer.
const keepDrawingBuffer = () => globalThis.location?.protocol !== "http:" && globalThis.location?.protocol !== "https:";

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
    if (shown && !this.addon && !this.lost) {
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
