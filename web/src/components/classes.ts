// Joins class names with single blanks, leaving out empty ones.
export function cx(...names: (string | false | null | undefined)[]): string {
  return names.filter((n): n is string => typeof n === "string" && n.trim() !== "").join(" ");
}
