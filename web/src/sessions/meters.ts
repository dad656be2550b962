// The session bar's meters: the share of the context the agent used and the time it worked.

export function tokenCount(n: number): string {
  const trim = (s: string) => s.replace(/\.0$/, "");
  if (n >= 1_000_000) return trim((n / 1_000_000).toFixed(1)) + "M";
  if (n >= 100_000) return Math.round(n / 1000) + "k";
  if (n >= 1000) return trim((n / 1000).toFixed(1)) + "k";
  return String(Math.round(n));
}

// Null when the meter is not shown.
export function contextPercent(used: unknown, size: unknown): number | null {
  if (typeof used !== "number" || typeof size !== "number" || !(size > 0) || !Number.isFinite(used)) return null;
  return Math.min(100, Math.round((used / size) * 100));
}

const two = (n: number) => String(n).padStart(2, "0");

export function workTime(ms: unknown): string | null {
  if (typeof ms !== "number" || !(ms >= 1000)) return null;
  const s = Math.floor(ms / 1000);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${two(s % 60)}s`;
  return `${Math.floor(s / 3600)}h ${two(Math.floor((s % 3600) / 60))}m`;
}
