// The square tile of a project: initials and one of nine colours, both from the name.

export { projectColorIndex as tileColour } from "../floor/projectTint";

const FIRST_WORD = /\p{L}[\p{L}\p{N}]*/u;

export function tileInitials(name: string): string {
  const trimmed = name.trim();
  const word = FIRST_WORD.exec(trimmed)?.[0];
  if (!word) return "?";
  const upper = [...word].slice(1).find((c) => c !== c.toLowerCase() && c === c.toUpperCase());
  if (upper) return (word[0] + upper).toUpperCase();
  for (const sep of [" ", ",", "-", "_", ".", "'", '"']) {
    const parts = trimmed.split(sep).filter((p) => p !== "");
    if (parts.length >= 2) return (parts[0][0] + parts[parts.length - 1][0]).toUpperCase();
  }
  return word[0].toUpperCase();
}
