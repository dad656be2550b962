// The boxes of a page that give its paint tree a node of its own or start a stacking context: each
// clip of overflow, scroller, transform, opacity, filter, blend, isolation, containment of paint,
// sticky or fixed box, positioned box with a z-index. Each such box splits the page's paint into
// more chunks, and every layerization walks them all; the typing benchmark's --boxes prints them.

// Runs in the page: answers [{ path, region, reasons, w, h, overflows }] for every box that shows
// (display not none, visibility not hidden) and has at least one reason.
export function boxesInPage() {
  const describe = (el) => {
    if (!el || el === document.documentElement) return "html";
    let text = el.tagName.toLowerCase();
    if (el.id) text += `#${el.id}`;
    const cls = typeof el.className === "string" ? el.className.trim() : "";
    if (cls) text += `.${cls.split(/\s+/).slice(0, 2).join(".")}`;
    return text;
  };
  // The region a box belongs to: the outermost ancestor below the frame that carries a class.
  const regionOf = (el) => {
    const chain = [];
    for (let e = el; e && e !== document.body; e = e.parentElement)
      chain.unshift(e);
    const named = chain.filter(
      (e) => typeof e.className === "string" && e.className.trim(),
    );
    return named
      .slice(0, 6)
      .map((e) => e.className.trim().split(/\s+/)[0])
      .join(" > ");
  };
  const out = [];
  for (const el of document.querySelectorAll("body *")) {
    const s = getComputedStyle(el);
    if (s.display === "none" || s.display === "contents") continue;
    if (s.visibility === "hidden") continue;
    const reasons = [];
    const ox = s.overflowX;
    const oy = s.overflowY;
    if (ox !== "visible" || oy !== "visible") {
      const scrolls =
        (["auto", "scroll"].includes(ox) && el.scrollWidth > el.clientWidth) ||
        (["auto", "scroll"].includes(oy) && el.scrollHeight > el.clientHeight);
      const overflows =
        el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight;
      reasons.push(
        scrolls
          ? "scroller"
          : ["auto", "scroll"].includes(ox) || ["auto", "scroll"].includes(oy)
            ? "scroll box (nothing to scroll)"
            : overflows
              ? `clip ${ox}/${oy}`
              : `clip ${ox}/${oy} (nothing overflows)`,
      );
    }
    if (s.transform !== "none") reasons.push(`transform ${s.transform}`);
    if (s.translate !== "none" || s.rotate !== "none" || s.scale !== "none")
      reasons.push("translate/rotate/scale");
    if (Number(s.opacity) < 1) reasons.push(`opacity ${s.opacity}`);
    if (s.filter !== "none") reasons.push(`filter ${s.filter}`);
    if (s.backdropFilter && s.backdropFilter !== "none")
      reasons.push("backdrop-filter");
    if (s.mixBlendMode !== "normal") reasons.push(`blend ${s.mixBlendMode}`);
    if (s.isolation === "isolate") reasons.push("isolation");
    if (s.clipPath !== "none") reasons.push("clip-path");
    if (s.maskImage && s.maskImage !== "none") reasons.push("mask");
    if (/paint|strict|content/.test(s.contain))
      reasons.push(`contain ${s.contain}`);
    if (s.willChange !== "auto") reasons.push(`will-change ${s.willChange}`);
    if (s.position === "sticky" || s.position === "fixed")
      reasons.push(s.position);
    if (s.zIndex !== "auto" && s.position !== "static")
      reasons.push(`z-index ${s.zIndex} (${s.position})`);
    else if (s.position === "relative" || s.position === "absolute")
      reasons.push(`${s.position} (a layer of its own)`);
    else if (s.zIndex !== "auto") {
      const p = el.parentElement && getComputedStyle(el.parentElement).display;
      if (/flex|grid/.test(p ?? "")) reasons.push(`z-index ${s.zIndex} (item)`);
    }
    if (!reasons.length) continue;
    const r = el.getBoundingClientRect();
    out.push({
      path: describe(el),
      region: regionOf(el),
      reasons,
      w: Math.round(r.width),
      h: Math.round(r.height),
    });
  }
  return out;
}

// Prints `boxes` (boxesInPage's answer) by reason and then box by box.
export function printBoxes(name, boxes) {
  const byReason = new Map();
  for (const b of boxes)
    for (const r of b.reasons) {
      const kind = r.replace(/ [-\d(].*$/, "").replace(/ matrix.*$/, "");
      byReason.set(kind, (byReason.get(kind) ?? 0) + 1);
    }
  console.log(
    `${name}: ${boxes.length} boxes with a paint node or stacking context of their own; by reason: ${[
      ...byReason,
    ]
      .sort((a, b) => b[1] - a[1])
      .map(([k, n]) => `${k} ${n}`)
      .join(", ")}`,
  );
  for (const b of boxes)
    console.log(
      `  ${b.path} ${b.w}x${b.h} [${b.reasons.join("; ")}]  in ${b.region}`,
    );
}

// Runs in the page: the boxes that paint with each of the editor's ancestor layers (a box paints with
// the nearest ancestor that has a paint layer of its own: positioned, clipping, transformed,
// translucent, isolated or a stacking context), which a key repaints beside the editor's own.
// Answers [{ layer, own }] from the editor's layer up to the root.
export function editorLayerChain(selector) {
  const makesLayer = (el) => {
    if (el === document.documentElement) return true;
    const s = getComputedStyle(el);
    return (
      s.position !== "static" ||
      s.overflowX !== "visible" ||
      s.overflowY !== "visible" ||
      s.transform !== "none" ||
      Number(s.opacity) < 1 ||
      s.filter !== "none" ||
      s.isolation === "isolate" ||
      /paint|strict|content/.test(s.contain) ||
      s.willChange !== "auto" ||
      s.clipPath !== "none" ||
      s.mixBlendMode !== "normal" ||
      (s.zIndex !== "auto" &&
        /flex|grid/.test(getComputedStyle(el.parentElement).display))
    );
  };
  const layerOf = (el) => {
    for (let e = el.parentElement; e; e = e.parentElement)
      if (makesLayer(e)) return e;
    return document.documentElement;
  };
  const counts = new Map();
  const members = new Map();
  for (const el of document.querySelectorAll("body *")) {
    const s = getComputedStyle(el);
    if (s.display === "none") continue;
    const layer = layerOf(el);
    counts.set(layer, (counts.get(layer) ?? 0) + 1);
    if (!members.has(layer)) members.set(layer, []);
    members.get(layer).push(el);
  }
  const describe = (el) =>
    el === document.documentElement
      ? "html"
      : `${el.tagName.toLowerCase()}${typeof el.className === "string" && el.className.trim() ? `.${el.className.trim().split(/\s+/).slice(0, 2).join(".")}` : ""}`;
  const chain = [];
  for (let e = document.querySelector(selector); e; e = e.parentElement)
    if (makesLayer(e))
      chain.push({
        layer: describe(e),
        own: counts.get(e) ?? 0,
        boxes: (members.get(e) ?? [])
          .filter((m) => !makesLayer(m.parentElement) || m.parentElement === e)
          .map(describe)
          .slice(0, 40),
      });
  return chain;
}

// Runs in the page: the fibers React walks for an event from the editor (from the nearest element
// it drew up to its root), by kind: what each of the key's events costs React's dispatch.
export function fibersAbove(selector) {
  let node = document.querySelector(selector);
  let key;
  for (; node; node = node.parentNode) {
    key = Object.keys(node).find((k) => k.startsWith("__reactFiber$"));
    if (key) break;
  }
  if (!node) return null;
  const kinds = new Map();
  let depth = 0;
  let hosts = 0;
  const names = [];
  for (let f = node[key]; f; f = f.return) {
    depth++;
    if (f.tag === 5) hosts++;
    const name =
      typeof f.type === "string"
        ? f.type
        : (f.type?.displayName ??
          f.type?.name ??
          (f.type?._context ? "Provider" : `tag ${f.tag}`));
    kinds.set(name, (kinds.get(name) ?? 0) + 1);
    names.push(name);
  }
  return { depth, hosts, kinds: [...kinds].sort((a, b) => b[1] - a[1]), names };
}
