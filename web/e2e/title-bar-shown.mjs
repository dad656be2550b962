// What the title bar shows, as a page sees it: each window control whole inside the bar and the window
// where a click at its centre lands on it; every other widget drawn whole where a click lands on it or
// not at all (what gave way lies above the window), none over another; each text cut short ending in
// an ellipsis with its whole text as its tooltip; and how many menus are drawn. Run in the page, by
// the browser tests and by the desktop window's tests (which read this file).
export function titleBarShown() {
  const bar = document.querySelector(".tk-titlebar");
  const edge = bar.getBoundingClientRect();
  const hit = (el) => {
    const r = el.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!at && el.contains(at);
  };
  const inside = (r) => r.left >= edge.left - 0.5 && r.right <= Math.min(edge.right, innerWidth) + 0.5;
  const controls = [...bar.querySelectorAll(".frame-window-controls button")].map((button) => {
    const r = button.getBoundingClientRect();
    return { name: button.getAttribute("aria-label"), whole: r.width > 0 && inside(r), hit: hit(button) };
  });
  // The part of a box its clipping boxes up to the bar let be seen.
  const seen = (el) => {
    const r = el.getBoundingClientRect();
    // The window clips it too: what gave way lies above it.
    let [left, right, top, bottom] = [Math.max(r.left, 0), Math.min(r.right, innerWidth), Math.max(r.top, 0), r.bottom];
    for (let up = el.parentElement; up && up !== bar.parentElement; up = up.parentElement) {
      if (getComputedStyle(up).overflowX === "visible") continue;
      const box = up.getBoundingClientRect();
      [left, right] = [Math.max(left, box.left), Math.min(right, box.right)];
      [top, bottom] = [Math.max(top, box.top), Math.min(bottom, box.bottom)];
    }
    return { r, gone: right - left < 0.5 || bottom - top < 0.5, cut: right - left < r.width - 0.5 };
  };
  const label = (el) => el.getAttribute("aria-label") || el.textContent.trim() || el.className;
  const widgets = [
    ...bar.querySelectorAll(
      ":scope > :not(.frame-titlebar-give, .frame-window-controls), .tk-menubar-trigger, .frame-toolbar-entry > *, .run-widget > *, .frame-window-controls button",
    ),
  ]
    .map((el) => ({ el, ...seen(el) }))
    .filter((w) => w.r.width > 0 && !w.gone);
  const faults = [];
  for (const w of widgets) {
    if (w.cut || !inside(w.r)) faults.push(`${label(w.el)} is cut`);
    else if (!hit(w.el)) faults.push(`${label(w.el)} is covered`);
  }
  for (const [i, a] of widgets.entries())
    for (const b of widgets.slice(i + 1)) {
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const across = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      if (across > 1) faults.push(`${label(a.el)} and ${label(b.el)} are drawn over each other`);
    }
  for (const el of bar.querySelectorAll("*")) {
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!own || el.scrollWidth <= el.clientWidth + 1 || seen(el).gone) continue;
    const tip = el.closest("[title], [data-tooltip]");
    const tipText = tip?.getAttribute("title") ?? tip?.getAttribute("data-tooltip") ?? "";
    if (getComputedStyle(el).textOverflow !== "ellipsis") faults.push(`"${el.textContent}" is cut with no ellipsis`);
    if (!tipText.includes(el.textContent.trim())) faults.push(`"${el.textContent}" has no tooltip`);
  }
  return {
    controls,
    faults,
    scrolls: bar.scrollWidth > bar.clientWidth + 1,
    menus: [...bar.querySelectorAll(".tk-menubar-trigger")].filter((t) => !seen(t).gone).length,
  };
}
