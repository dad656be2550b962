// Mermaid diagrams of the Markdown preview: drawn with the page's theme at the strict security
// level, the drawing passed through DOMPurify's SVG profile, the last 32 kept by theme and source.
import DOMPurify from "dompurify";

const DIAGRAM_CACHE = 32;

const cache = new Map<string, string>();
let mermaidLoad: Promise<typeof import("mermaid").default> | null = null;
let configured = "";
let seq = 0;

export function pageTheme(): "dark" | "default" {
  return document.documentElement.dataset.theme === "dark" ? "dark" : "default";
}

// The page's theme, followed as the page changes it (the diagrams are drawn again in the new one).
export function followPageTheme(changed: (theme: "dark" | "default") => void): () => void {
  if (typeof MutationObserver === "undefined") return () => {};
  let now = pageTheme();
  const watch = new MutationObserver(() => {
    const next = pageTheme();
    if (next === now) return;
    now = next;
    changed(next);
  });
  watch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => watch.disconnect();
}

// Keeps the newest `limit` entries.
/** @testOnly */
export function remember<K, V>(map: Map<K, V>, key: K, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) map.delete(map.keys().next().value as K);
}

export async function drawDiagram(source: string): Promise<Node> {
  const theme = pageTheme();
  const key = `${theme}\u0000${source}`;
  let svg = cache.get(key);
  if (svg === undefined) {
    mermaidLoad ??= import("mermaid").then((m) => m.default);
    const mermaid = await mermaidLoad;
    if (configured !== theme) {
      mermaid.initialize({ startOnLoad: false, securityLevel: "strict", theme, suppressErrorRendering: true });
      configured = theme;
    }
    const drawn = await mermaid.render(`tk-mermaid-${++seq}`, source);
    svg = DOMPurify.sanitize(drawn.svg, {
      USE_PROFILES: { svg: true, svgFilters: true, html: true },
      ADD_TAGS: ["foreignObject"],
      FORBID_TAGS: ["script"],
    });
    remember(cache, key, svg, DIAGRAM_CACHE);
  } else remember(cache, key, svg, DIAGRAM_CACHE);
  const holder = document.createElement("div");
  holder.className = "md-diagram";
  holder.innerHTML = svg;
  return holder;
}
