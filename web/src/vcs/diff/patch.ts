// A file's unified patch from git applied to its base text: how the working text is found from the
// index when the window has no thread to read the file through, and (the patch turned round) the
// index from the working text.

// The lines of a text, each with its "\n" (the last one without when the text has none).
/** @testOnly */
export function linesWithEnds(text: string): string[] {
  const out: string[] = [];
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const next = end < 0 ? text.length : end + 1;
    out.push(text.slice(at, next));
    at = next;
  }
  return out;
}

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;

// The patch that undoes `patch`: each hunk's two ranges swapped, its added lines removed and its
// removed lines added ("\ No newline" marks stay with their line).
export function reversedPatch(patch: string): string {
  let inHunk = false;
  return patch
    .split("\n")
    .map((line) => {
      const head = HUNK.exec(line);
      if (head) {
        inHunk = true;
        const range = (start: string, count: string | undefined) => (count === undefined ? start : `${start},${count}`);
        return `@@ -${range(head[3], head[4])} +${range(head[1], head[2])} @@${line.slice(head[0].length)}`;
      }
      if (line.startsWith("diff ")) inHunk = false;
      if (!inHunk) return line;
      if (line.startsWith("+")) return `-${line.slice(1)}`;
      if (line.startsWith("-")) return `+${line.slice(1)}`;
      return line;
    })
    .join("\n");
}

// The patched text, or null when the patch does not fit the base or holds no text hunks.
export function applyUnifiedPatch(base: string, patch: string): string | null {
  if (/^(Binary files |GIT binary patch)/m.test(patch)) return null;
  const old = linesWithEnds(base);
  const out: string[] = [];
  let copied = 0;
  let last: "out" | "skip" | null = null;
  const lines = patch.split("\n");
  let i = 0;
  while (i < lines.length && !HUNK.test(lines[i])) i++;
  while (i < lines.length) {
    const head = HUNK.exec(lines[i]);
    if (!head) {
      i++;
      continue;
    }
    const oldStart = Number(head[1]);
    const oldCount = head[2] === undefined ? 1 : Number(head[2]);
    // A hunk that removes nothing is placed after its start line; otherwise at it.
    const from = oldCount === 0 ? oldStart : oldStart - 1;
    if (from < copied || from > old.length) return null;
    while (copied < from) out.push(old[copied++]);
    i++;
    for (; i < lines.length && !HUNK.test(lines[i]); i++) {
      const line = lines[i];
      const body = line.slice(1);
      if (line.startsWith(" ") || line.startsWith("-")) {
        const have = old[copied];
        if (have === undefined || have.replace(/\n$/, "") !== body) return null;
        copied++;
        if (line.startsWith(" ")) {
          out.push(have);
          last = "out";
        } else last = "skip";
      } else if (line.startsWith("+")) {
        out.push(`${body}\n`);
        last = "out";
      } else if (line.startsWith("\\")) {
        if (last === "out") out[out.length - 1] = out[out.length - 1].replace(/\n$/, "");
      } else if (line.startsWith("diff ")) {
        break;
      }
    }
  }
  while (copied < old.length) out.push(old[copied++]);
  return out.join("");
}
