// The splash the boot page paints before any script loads, and what the root views do with it.

export const GIVE_UP_MS = 20_000;
const FADE_MS = 180;

// True in a window opened while the application was already running ("?window=opened").
export function bornWithApplicationRunning(search: string = globalThis.location?.search ?? ""): boolean {
  return new URLSearchParams(search).get("window") === "opened";
}

// Writes the step line, if the splash still has one.
export function setSplashStep(text: string, doc: Document | undefined = globalThis.document): void {
  const step = doc?.getElementById("splash-step");
  if (step) step.textContent = text;
}

// Fades the splash out and removes it once the fade is over; a splash already leaving is left alone.
export function leaveSplash(doc: Document | undefined = globalThis.document): void {
  const splash = doc?.getElementById("splash");
  if (!splash || splash.dataset.leaving === "true") return;
  splash.dataset.leaving = "true";
  setTimeout(() => splash.remove(), FADE_MS);
}

// Resolves once the splash is out of the page, at once when there is none: long work waits for it, as
// it would hold back the end of the fade.
export function splashGone(doc: Document | undefined = globalThis.document): Promise<void> {
  const splash = doc?.getElementById("splash");
  const parent = splash?.parentNode;
  if (!splash || !parent) return Promise.resolve();
  return new Promise((done) => {
    const observer = new MutationObserver(() => {
      if (splash.isConnected) return;
      observer.disconnect();
      done();
    });
    observer.observe(parent, { childList: true });
  });
}
