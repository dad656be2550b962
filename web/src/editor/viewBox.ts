// The box a tab's view is made in: placed fixed, at the spot its host gives it in the flow, and
// sized to the host by hand. CodeMirror walks up from its content to every ancestor several times a
// key (what is visible, what to scroll) and stops at a fixed box: the window's frame above the
// editor is then not walked at all. The box stays where it is in the page, so the view's events,
// focus, styles and lookups by ancestor are what they were; the view inside it still lays itself
// out on its own (its size and layout containment) and draws in the same order.
//
// A fixed box does not move with a scrolled ancestor, and the view's walks would no longer scroll
// one to show the caret: while a box above it is scrolled, or could be (the frame's body in a window
// smaller than the frame's least size), the box is back in the flow.

const VIEW_BOX_CLASS = "editor-view-box";
const FIXED_CLASS = "editor-view-box--fixed";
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

interface ViewBox {
  element: HTMLElement;
  // Takes the box out of its host.
  release(): void;
}

// A box at `host`'s content size, in `host`, until released.
export function viewBoxIn(host: HTMLElement): ViewBox {
  const box = document.createElement("div");
  box.className = VIEW_BOX_CLASS;
  const sizeTo = (width: number, height: number) => {
    const w = `${width}px`;
    const h = `${height}px`;
    if (box.style.width !== w) box.style.width = w;
    if (box.style.height !== h) box.style.height = h;
  };
  const place = () => box.classList.toggle(FIXED_CLASS, !scrollsAbove(host));
  host.append(box);
  // Near enough for the view's first measure: the observer's first report, before this frame is
  // drawn, gives the exact size.
  sizeTo(host.clientWidth, host.clientHeight);
  place();
  // Told after layout and before paint, so a new size is drawn in the same frame.
  const watch = new ResizeObserver((entries) => {
    const size = entries[entries.length - 1]?.contentRect;
    if (!size) return;
    sizeTo(size.width, size.height);
    place();
  });
  watch.observe(host);
  // Scroll events do not bubble: caught on their way down. The view's own scrolling is most of them.
  const scrolled = (e: Event) => {
    const at = e.target;
    if (at === document || (at instanceof Element && !box.contains(at) && at.contains(host))) place();
  };
  document.addEventListener("scroll", scrolled, { capture: true, passive: true });
  return {
    element: box,
    release: () => {
      watch.disconnect();
      document.removeEventListener("scroll", scrolled, { capture: true });
      box.remove();
    },
  };
}
