// The slug that names a new thread's branch and folder, as the New Thread dialog previews it.
const FOLDED: Record<string, string> = {};
for (const [letters, to] of [
  ["áàâäãå", "a"],
  ["éèêë", "e"],
  ["íìîï", "i"],
  ["óòôöõø", "o"],
  ["úùûü", "u"],
  ["ñ", "n"],
  ["ç", "c"],
  ["ß", "ss"],
  ["æ", "ae"],
] as const) {
  for (const letter of letters) FOLDED[letter] = to;
}

const SLUG_LIMIT = 100;

export function threadSlug(name: string): string {
  const folded = [...name.toLowerCase()].map((c) => FOLDED[c] ?? c).join("");
  const dashed = folded.replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return dashed.slice(0, SLUG_LIMIT).replace(/-+$/, "");
}
