// xterm's overview ruler (the find bar's marks) reads its screen's `clientHeight` after every render,
// in the render's own frame callback, just after the renderer changed the rows: each read lays out
// the whole page there and then, once per terminal drawn in the frame (a quarter of the page's
// thread while a pane floods beside a typed one). The screen's height changes only with the
// terminal's size, so the element answers the height it was last laid out at, as a resize observer
// reports it, and a change of it draws the terminal again so the ruler takes it in.
export function heightWithoutLayout(screen: HTMLElement, changed: () => void): () => void {
  const layoutHeight =
    typeof Element === "function" ? Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")?.get : undefined;
  if (!layoutHeight || typeof ResizeObserver !== "function") return () => undefined;
  let height: number | null = null;
  Object.defineProperty(screen, "clientHeight", {
    configurable: true,
    get: () => (height ??= layoutHeight.call(screen) as number),
  });
  const observer = new ResizeObserver(() => {
    // The screen has no padding, border or scroll bar: its client height is its laid out height.
    const now = layoutHeight.call(screen) as number;
    if (now === height) return;
    height = now;
    changed();
  });
  observer.observe(screen);
  return () => {
    observer.disconnect();
    delete (screen as { clientHeight?: number }).clientHeight;
  };
}
