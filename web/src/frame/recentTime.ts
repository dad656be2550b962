// How long ago a recent project was opened, as the Recent Projects popup shows it.
import { text } from "../i18n";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

// Under an hour "just now", under a day the rounded hours, under 30 days the rounded days, older the
// local date; a time that cannot be read shows nothing.
export function recentTime(at: string | undefined, now: number = Date.now()): string {
  if (!at) return "";
  const then = Date.parse(at);
  if (Number.isNaN(then)) return "";
  const ago = now - then;
  if (ago < HOUR) return text("recentProjects.justNow");
  if (ago < DAY) return text("recentProjects.hoursAgo", { hours: Math.round(ago / HOUR) });
  if (ago < 30 * DAY) return text("recentProjects.daysAgo", { days: Math.round(ago / DAY) });
  return new Date(then).toLocaleDateString();
}
