// A key chord ("Ctrl+Shift+K") in the platform's notation.
const MAC: Record<string, string> = { ctrl: "⌃", control: "⌃", shift: "⇧", alt: "⌥", meta: "⌘", cmd: "⌘" };

export function chordText(chord: string, platform: "mac" | "other" = "other"): string {
  if (platform !== "mac") return chord;
  return chord
    .split("+")
    .map((part) => MAC[part.toLowerCase()] ?? part)
    .join("");
}
