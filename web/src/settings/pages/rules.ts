// The rules of the appearance and behaviour pages that are not plain options: the zoom list, the date
// preview, the proxy's checks and port, the notification groups.
import { DEFAULT_GROUP, groupEntry, type GroupEntry } from "../../floor/notifications";

const ZOOM_STEPS = [50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300] as const;
const ZOOM_LIMITS = { min: 50, max: 300 };

// The offered steps, with a stored value that is not one of them (within the limits) in its place.
export function zoomOptions(stored: unknown): number[] {
  const list: number[] = [...ZOOM_STEPS];
  if (
    typeof stored === "number" &&
    Number.isInteger(stored) &&
    stored >= ZOOM_LIMITS.min &&
    stored <= ZOOM_LIMITS.max &&
    !list.includes(stored)
  )
    list.push(stored);
  return list.sort((a, b) => a - b);
}

// ---- Date preview ----------------------------------------------------------------------------

export interface DateFormat {
  overrideSystem: boolean;
  pattern: string;
  use24Hour: boolean;
  pretty: boolean;
}

interface PrettyTexts {
  momentsAgo: string;
  minAgo: (n: number) => string;
  today: (time: string) => string;
  yesterday: (time: string) => string;
}

// English month names, whatever the machine's language.
const monthName = (date: Date, form: "long" | "short") => date.toLocaleString("en-US", { month: form });

const two = (n: number) => String(n).padStart(2, "0");

// Longest tokens first, so that "MMMM" is not read as two "MM".
const TOKENS = /yyyy|yy|MMMM|MMM|MM|M|dd|d/g;

/** @testOnly */
export function formatDatePattern(date: Date, pattern: string): string {
  return pattern.replace(TOKENS, (token) => {
    switch (token) {
      case "yyyy":
        return String(date.getFullYear());
      case "yy":
        return two(date.getFullYear() % 100);
      case "MMMM":
        return monthName(date, "long");
      case "MMM":
        return monthName(date, "short");
      case "MM":
        return two(date.getMonth() + 1);
      case "M":
        return String(date.getMonth() + 1);
      case "dd":
        return two(date.getDate());
      default:
        return String(date.getDate());
    }
  });
}

function formatDate(date: Date, format: DateFormat): string {
  if (format.overrideSystem) return formatDatePattern(date, format.pattern);
  return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

function formatTime(date: Date, format: DateFormat): string {
  if (!format.overrideSystem) return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  if (format.use24Hour) return `${two(date.getHours())}:${two(date.getMinutes())}`;
  const hour = date.getHours() % 12 === 0 ? 12 : date.getHours() % 12;
  return `${hour}:${two(date.getMinutes())} ${date.getHours() < 12 ? "AM" : "PM"}`;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function formatMoment(date: Date, now: Date, format: DateFormat, texts: PrettyTexts): string {
  const time = formatTime(date, format);
  if (!format.pretty) return `${formatDate(date, format)} ${time}`;
  const ago = now.getTime() - date.getTime();
  if (ago >= 0 && ago < 60_000) return texts.momentsAgo;
  if (ago >= 0 && ago < 3_600_000) return texts.minAgo(Math.floor(ago / 60_000));
  if (sameDay(date, now)) return texts.today(time);
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(date, yesterday)) return texts.yesterday(time);
  return formatDate(date, format);
}

// ---- Proxy -----------------------------------------------------------------------------------

type ProxyProblem = "hostEmpty" | "hostInvalid" | "port" | "loginEmpty";

export function proxyProblem(p: {
  mode?: unknown;
  host?: unknown;
  port?: unknown;
  authenticate?: unknown;
  login?: unknown;
}): ProxyProblem | null {
  if (p.mode !== "manual") return null;
  const host = typeof p.host === "string" ? p.host.trim() : "";
  if (host === "") return "hostEmpty";
  if (/[/@\s]/.test(host)) return "hostInvalid";
  const port = p.port;
  if (typeof port !== "number" || !Number.isInteger(port) || port < 1 || port > 65535) return "port";
  if (p.authenticate === true && (typeof p.login !== "string" || p.login.trim() === "")) return "loginEmpty";
  return null;
}

const DEFAULT_PORT = { http: 80, socks: 1080 } as const;

// The port after the type changes: the old type's default port becomes the new one's; another stays.
export function portForKind(port: unknown, from: unknown, to: "http" | "socks"): unknown {
  const old = from === "socks" ? DEFAULT_PORT.socks : DEFAULT_PORT.http;
  return port === old ? DEFAULT_PORT[to] : port;
}

// ---- Notification groups ---------------------------------------------------------------------

// The group's new entry, or null (no entry: the default) when it equals the default.
export function changedGroup(stored: unknown, change: Partial<GroupEntry>): GroupEntry | null {
  const next = { ...groupEntry(stored), ...change };
  return next.display === DEFAULT_GROUP.display && next.log === DEFAULT_GROUP.log ? null : next;
}
