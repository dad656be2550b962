// The annotation gutter's model: what each line of a blamed file shows and how strongly it is drawn.
import { text } from "../../i18n";

export interface BlameLine {
  commit: string;
  author: string;
  timeMs: number;
  summary: string;
}

export interface LineAnnotation {
  // Empty for a line not committed yet.
  text: string;
  // The two columns of the text, drawn at their own widths.
  date?: string;
  author?: string;
  title: string;
  // Share of the foreground colour, 25 % for the oldest line to 100 % for the newest.
  strength: number;
  commit: string | null;
}

export function isUncommitted(commit: string): boolean {
  return /^0+$/.test(commit);
}

// The author's first word, cut to 11 characters and "…" when longer than 12.
/** @testOnly */
export function shortAuthor(author: string): string {
  const first = author.trim().split(/\s+/)[0] ?? "";
  return first.length > 12 ? `${first.slice(0, 11)}…` : first;
}

interface BlameFormat {
  date(ms: number): string;
  dateTime(ms: number): string;
  notCommitted: string;
}

export function annotate(lines: readonly BlameLine[], format: BlameFormat): LineAnnotation[] {
  const times = lines.filter((l) => !isUncommitted(l.commit)).map((l) => l.timeMs);
  const oldest = times.length ? Math.min(...times) : 0;
  const newest = times.length ? Math.max(...times) : 0;
  return lines.map((l) => {
    if (isUncommitted(l.commit)) return { text: "", title: format.notCommitted, strength: 1, commit: null };
    const strength = newest > oldest ? 0.25 + (0.75 * (l.timeMs - oldest)) / (newest - oldest) : 1;
    return {
      text: `${format.date(l.timeMs)} ${shortAuthor(l.author)}`,
      date: format.date(l.timeMs),
      author: shortAuthor(l.author),
      title: `${l.commit.slice(0, 8)}  ${l.author}  ${format.dateTime(l.timeMs)}\n${l.summary}`,
      strength,
      commit: l.commit,
    };
  });
}

// Dates as the page's locale writes them.
export function blameFormat(): BlameFormat {
  return {
    date: (ms) => new Date(ms).toLocaleDateString(),
    dateTime: (ms) => new Date(ms).toLocaleString(undefined, { hour12: false }),
    notCommitted: text("vcs.blame.notCommitted"),
  };
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// How long ago: years of 365 days, months of 30 days, days, hours or minutes, else "now".
function relativeTime(ms: number, now: number): string {
  const ago = Math.max(0, now - ms);
  const units: [number, string][] = [
    [365 * DAY, "year"],
    [30 * DAY, "month"],
    [DAY, "day"],
    [HOUR, "hour"],
    [MINUTE, "minute"],
  ];
  for (const [size, unit] of units) {
    const n = Math.floor(ago / size);
    if (n >= 1) return text(n === 1 ? `vcs.blame.ago.${unit}` : `vcs.blame.ago.${unit}s`, { n });
  }
  return text("vcs.blame.now");
}

// The inline blame at the end of the caret's line: "author, relative time · summary", or
// "You, now · Uncommitted changes" for a line not committed yet.
export function inlineBlameText(line: BlameLine, now: number): string {
  if (isUncommitted(line.commit)) return text("vcs.blame.uncommittedInline");
  return `${line.author}, ${relativeTime(line.timeMs, now)} · ${line.summary}`;
}
