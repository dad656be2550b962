// A browser tab's zoom of the page: the CSS zoom of its root. Under it the browser measures in the
// tab's pixels (pointer positions, boxes, the viewport, the points asked about) while the page lays
// out in its own, 1.5 times larger at 150 %, so a menu placed at a click would land 1.5 times as far.
// Once the page is zoomed, every measure the page reads is given in its own pixels, as under a
// browser's own zoom (and WebKit's, in the desktop window), and each place it computes is where it
// is drawn. Viewport lengths in the style sheets divide by `--tk-page-zoom` for the same reason.

let factor = 1;
let measuring = false;

export function setPageZoom(zoom: number): void {
  factor = zoom;
  const root = document.documentElement.style;
  if (zoom === 1) {
    root.removeProperty("zoom");
    root.removeProperty("--tk-page-zoom");
    return;
  }
  root.setProperty("zoom", String(zoom));
  root.setProperty("--tk-page-zoom", String(zoom));
  if (!measuring) measureInPagePixels();
}

const inPage = (r: DOMRect): DOMRect =>
  factor === 1 ? r : new DOMRect(r.x / factor, r.y / factor, r.width / factor, r.height / factor);

function rectList(list: DOMRectList): DOMRectList {
  if (factor === 1) return list;
  const rects = Array.from(list, inPage);
  return Object.assign(rects, { item: (i: number) => rects[i] ?? null }) as unknown as DOMRectList;
}

function wrapGetter(target: object, key: string, read: (value: number) => number): void {
  const own = Object.getOwnPropertyDescriptor(target, key);
  const get = own?.get;
  if (!own || !get) return;
  Object.defineProperty(target, key, {
    ...own,
    get: function (this: unknown) {
      return read(get.call(this) as number);
    },
  });
}

function measureInPagePixels(): void {
  measuring = true;
  for (const proto of [Element.prototype, Range.prototype] as const) {
    const box = proto.getBoundingClientRect;
    const boxes = proto.getClientRects;
    proto.getBoundingClientRect = function (this: Element & Range) {
      return inPage(box.call(this));
    };
    proto.getClientRects = function (this: Element & Range) {
      return rectList(boxes.call(this));
    };
  }
  for (const key of ["clientX", "clientY", "pageX", "pageY", "x", "y"])
    wrapGetter(MouseEvent.prototype, key, (v) => v / factor);
  for (const key of ["innerWidth", "innerHeight"]) wrapGetter(window, key, (v) => v / factor);
  // Points asked about come in the page's pixels and go to the browser in the tab's.
  const doc = Document.prototype as Document & {
    caretPositionFromPoint?: (x: number, y: number) => unknown;
  };
  for (const key of [
    "elementFromPoint",
    "elementsFromPoint",
    "caretRangeFromPoint",
    "caretPositionFromPoint",
  ] as const) {
    const ask = doc[key] as ((x: number, y: number, ...rest: unknown[]) => unknown) | undefined;
    if (typeof ask !== "function") continue;
    Object.defineProperty(doc, key, {
      configurable: true,
      writable: true,
      value: function (this: Document, x: number, y: number, ...rest: unknown[]) {
        return ask.call(this, x * factor, y * factor, ...rest);
      },
    });
  }
}
