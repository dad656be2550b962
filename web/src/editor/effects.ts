// The text effects of a colour scheme on syntax tokens: `--tk-syn-<token>-effect` names one
// ("underline", "wave", "strikeout", optionally followed by its colour, or the colour in
// `-effect-color`), which CSS cannot read from a variable as a decoration; a style element turns
// each into a rule for the token's highlight class, written again when the scheme changes.
import type { HighlightStyle } from "@codemirror/language";
import type { Tag } from "@lezer/highlight";

const STYLE_ID = "tk-editor-syntax-effects";
const LINES: Record<string, string> = { underline: "underline", wave: "underline wavy", strikeout: "line-through" };
const COLOUR = /^(#[0-9a-fA-F]{3,8}|currentColor|[a-z]+|rgba?\([\d\s.,%/]+\))$/;

// The CSS decoration of an effect value; null for none or an unknown one.
/** @testOnly */
export function effectDecoration(value: string, colour: string): string | null {
  const [kind, inline] = value.trim().split(/\s+/, 2);
  const line = LINES[kind ?? ""];
  if (!line) return null;
  const c = (inline ?? colour).trim();
  return COLOUR.test(c) ? `${line} ${c}` : line;
}

// One rule per token whose effect is set.
/** @testOnly */
export function effectsCss(classes: readonly (readonly [string, string])[], read: (name: string) => string): string {
  const rules: string[] = [];
  for (const [cls, token] of classes) {
    const d = effectDecoration(read(`--tk-syn-${token}-effect`), read(`--tk-syn-${token}-effect-color`));
    if (d) rules.push(`.${cls} { text-decoration: ${d}; }`);
  }
  return rules.join("\n");
}

let following = false;

// Follows the scheme for the page's life, once.
export function followSyntaxEffects(
  style: HighlightStyle,
  tokens: readonly (readonly [Tag | readonly Tag[], string])[],
): void {
  if (following || typeof document === "undefined" || typeof MutationObserver === "undefined") return;
  following = true;
  const classes = tokens.flatMap(([tag, token]) => {
    const first = Array.isArray(tag) ? (tag as readonly Tag[])[0] : (tag as Tag);
    const cls = style.style([first]);
    return cls ? [[cls.split(" ")[0], token] as const] : [];
  });
  const write = () => {
    const root = getComputedStyle(document.documentElement);
    const css = effectsCss(classes, (n) => root.getPropertyValue(n));
    let el = document.getElementById(STYLE_ID);
    if (!el) {
      if (!css) return;
      el = document.createElement("style");
      el.id = STYLE_ID;
      document.head.appendChild(el);
    }
    if (el.textContent !== css) el.textContent = css;
  };
  write();
  // Several changes of one frame are read once, after them.
  let queued = false;
  const observer = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      write();
    });
  });
  observer.observe(document.head, { childList: true, subtree: true, characterData: true });
  observer.observe(document.documentElement, { attributes: true });
}
