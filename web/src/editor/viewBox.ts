// The tab's view is placed fixed, at the spot the host gives it in the flow, and sized to the host
// by hand. CodeMirror walks up from its content to every ancestor several times a key (what is
// visible, what to scroll) and stops at a fixed box: the window's frame above the editor is then
// not walked at all. The view's box stays where it is in the page, so its events, focus, styles and
// lookups by ancestor are what they were; it already lays itself out on its own (size and layout
// containment) and starts a stacking context of its own, so nothing draws in another order.
//
// A fixed box does not move with a scrolled ancestor, and the view's walks would no longer scroll
// one to show the caret: while a box above it is scrolled, or could be (the frame's body in a window
// smaller than the frame's least size), the view is back in the flow.

function sizeTo(box: HTMLElement, width: number, height: number): void {
  const w = `${width}px`;
  const h = `${height}px`;
  if (box.style.width !== w) box.style.width = w;
  if (box.style.height !== h) box.style.height = h;
}

const SCROLLS = /auto|scroll/;

function scrollsAbove(host: HTMLElement): boolean {
  for (let at: HTMLElement | null = host; at; at = at.parentElement) {
    if (at.scrollTop || at.scrollLeft) return true;
    if (at === document.documentElement || at === document.body) continue;
    if (at.scrollHeight > at.clientHeight || at.scrollWidth > at.clientWidth) {
      const s = getComputedStyle(at);
      if (SCROLLS.test(s.overflowY) || SCROLLS.test(s.overflowX)) return true;
    }
  }
  return false;
}

function contentSize(host: HTMLElement): [number, number] {
  const box = host.getBoundingClientRect();
  const s = getComputedStyle(host);
  const px = (v: string) => Number.parseFloat(v) || 0;
  return [
    Math.max(0, box.width - px(s.paddingLeft) - px(s.paddingRight) - px(s.borderLeftWidth) - px(s.borderRightWidth)),
    Math.max(0, box.height - px(s.paddingTop) - px(s.paddingBottom) - px(s.borderTopWidth) - px(s.borderBottomWidth)),
  ];
}

// Holds `box` at `host`'s content size until the returned function is called, which gives the box
// back to the flow.
export function holdInHost(box: HTMLElement, host: HTMLElement): () => void {
  // Only while the box is in its host: one moved elsewhere keeps what it last had.
  const place = () => {
    if (box.parentElement !== host) return;
    // Inline: the view owns its class list, and its theme holds it relative with an important rule.
    if (scrollsAbove(host)) box.style.removeProperty("position");
    else if (box.style.position !== "fixed") box.style.setProperty("position", "fixed", "important");
  };
  sizeTo(box, ...contentSize(host));
  place();
  // Told after layout and before paint, so a new size is drawn in the same frame.
  const watch = new ResizeObserver((entries) => {
    const size = entries[entries.length - 1]?.contentRect;
    if (!size || box.parentElement !== host) return;
    sizeTo(box, size.width, size.height);
    place();
  });
  watch.observe(host);
  // Scroll events do not bubble: caught on their way down. The view's own scrolling is most of them.
  const scrolled = (e: Event) => {
    const at = e.target;
    if (at === document || (at instanceof Element && at !== box && !box.contains(at) && at.contains(host))) place();
  };
  document.addEventListener("scroll", scrolled, { capture: true, passive: true });
  return () => {
    watch.disconnect();
    document.removeEventListener("scroll", scrolled, { capture: true });
    box.style.removeProperty("position");
    box.style.removeProperty("width");
    box.style.removeProperty("height");
  };
}
