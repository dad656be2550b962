// The pattern list's edits: a row's text committed trimmed (empty removes the row, or drops a new
// one), duplicates then removed keeping the first.
export function committedPatterns(list: readonly string[], index: number, typed: string): string[] {
  const next = [...list];
  const text = typed.trim();
  if (index >= next.length) {
    if (text !== "") next.push(text);
  } else if (text === "") next.splice(index, 1);
  else next[index] = text;
  return next.filter((p, i) => next.indexOf(p) === i);
}
