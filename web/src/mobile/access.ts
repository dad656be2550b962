// The Mobile Access dialog's state as one value: the status last read, the action under way and its
// failure, the port texts being typed, the command shown before turning on, the pairing code and its
// clock, and the device waiting for its revoke confirmation. Every change is a pure step of `access`.
import type { MobileDevice, MobilePairing, MobileStatus, Ports } from "./api";
import { parsePort } from "./panel";

/** @testOnly */
export interface AccessState {
  status: MobileStatus | null;
  loadError: unknown;
  error: string | null;
  busy: boolean;
  // What the user typed; null shows the status's port.
  portText: string | null;
  httpsText: string | null;
  plan: { command: string[]; ports: Ports } | null;
  pairing: MobilePairing | null;
  expired: boolean;
  now: number;
  revoking: MobileDevice | null;
  copied: boolean;
}

/** @testOnly */
export type AccessStep =
  | { type: "loaded"; status: MobileStatus }
  | { type: "loadFailed"; error: unknown }
  | { type: "started" }
  | { type: "succeeded" }
  | { type: "failed"; error: string }
  | { type: "port"; which: "port" | "https"; text: string }
  | { type: "planned"; plan: { command: string[]; ports: Ports } }
  | { type: "planDropped" }
  | { type: "enabled"; status: MobileStatus }
  | { type: "paired"; offer: MobilePairing; now: number }
  | { type: "tick"; now: number }
  | { type: "codeExpired" }
  | { type: "revoke"; device: MobileDevice | null }
  | { type: "copied" };

export function initialAccess(now: number): AccessState {
  return {
    status: null,
    loadError: null,
    error: null,
    busy: false,
    portText: null,
    httpsText: null,
    plan: null,
    pairing: null,
    expired: false,
    now,
    revoking: null,
    copied: false,
  };
}

export function access(s: AccessState, step: AccessStep): AccessState {
  switch (step.type) {
    case "loaded":
      // A code shown while the server is off can no longer pair.
      return { ...s, status: step.status, loadError: null, pairing: step.status.state === "on" ? s.pairing : null };
    case "loadFailed":
      return { ...s, loadError: step.error };
    case "started":
      return { ...s, busy: true };
    case "succeeded":
      return { ...s, busy: false, error: null };
    case "failed":
      return { ...s, busy: false, error: step.error };
    case "port":
      return step.which === "port" ? { ...s, portText: step.text } : { ...s, httpsText: step.text };
    case "planned":
      return { ...s, plan: step.plan };
    case "planDropped":
      return { ...s, plan: null };
    case "enabled":
      return { ...access(s, { type: "loaded", status: step.status }), portText: null, httpsText: null };
    case "paired":
      return { ...s, now: step.now, expired: false, pairing: step.offer };
    case "tick":
      return { ...s, now: step.now };
    case "codeExpired":
      return { ...s, pairing: null, expired: true };
    case "revoke":
      return { ...s, revoking: step.device };
    case "copied":
      return { ...s, copied: true };
  }
}

// The port fields as shown: the typed text, else the status's own port.
export function shownPorts(s: AccessState): { port: string; https: string } {
  return {
    port: s.portText ?? String(s.status?.port ?? ""),
    https: s.httpsText ?? String(s.status?.httpsPort ?? ""),
  };
}

// The ports to turn on with, or null when either field is not a port.
export function typedPorts(s: AccessState): Ports | null {
  const shown = shownPorts(s);
  const port = parsePort(shown.port);
  const httpsPort = parsePort(shown.https);
  return port === null || httpsPort === null ? null : { port, httpsPort };
}
