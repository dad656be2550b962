// Views shown side by side scroll together: horizontally by the same offset and, when each scrolls
// on its own, vertically by the same share of its scrollable height. Differences under 1 px are
// left alone, so the views do not chase each other's rounding.
import type { EditorView } from "@codemirror/view";

export function scrollTogether(views: readonly EditorView[], { vertical = true } = {}): () => void {
  let syncing = false;
  const stops = views.map((v) => {
    const onScroll = () => {
      if (syncing) return;
      syncing = true;
      const from = v.scrollDOM;
      const share = from.scrollTop / Math.max(1, from.scrollHeight - from.clientHeight);
      for (const o of views) {
        if (o === v) continue;
        const to = o.scrollDOM;
        if (vertical) {
          const top = share * Math.max(0, to.scrollHeight - to.clientHeight);
          if (Math.abs(to.scrollTop - top) >= 1) to.scrollTop = top;
        }
        if (Math.abs(to.scrollLeft - from.scrollLeft) >= 1) to.scrollLeft = from.scrollLeft;
      }
      requestAnimationFrame(() => (syncing = false));
    };
    v.scrollDOM.addEventListener("scroll", onScroll);
    return () => v.scrollDOM.removeEventListener("scroll", onScroll);
  });
  return () => stops.forEach((s) => s());
}
