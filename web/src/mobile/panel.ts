// The panel's rules that hold without a page: port texts, the countdown, the devices' order and times.
import type { MobileDevice, MobileStatus } from "./api";

// A port text: digits only (blanks around them allowed), from 1 to 65535.
export function parsePort(textValue: string): number | null {
  const trimmed = textValue.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= 65535 ? value : null;
}

// Whole seconds left until `expiresAt`, rounded up, never below 0; an unreadable time counts as 0.
export function secondsLeft(expiresAt: string, nowMs: number): number {
  const at = Date.parse(expiresAt);
  if (Number.isNaN(at)) return 0;
  return Math.max(0, Math.ceil((at - nowMs) / 1000));
}

export function countdownText(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// Active devices first, then revoked ones, each group in the order received.
export function orderedDevices(devices: readonly MobileDevice[]): MobileDevice[] {
  return [...devices.filter((d) => !d.revoked), ...devices.filter((d) => d.revoked)];
}

// "YYYY-MM-DD HH:MM" in local time; null for an empty or unreadable time.
export function localTime(iso: string | undefined): string | null {
  if (!iso) return null;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return null;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

// "Turn On" is offered only when Tailscale can carry the access.
export function canTurnOn(status: MobileStatus): boolean {
  const t = status.tailscale;
  return status.state !== "on" && t.cli && t.running && t.https;
}

export function qrSource(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
