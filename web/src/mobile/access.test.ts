import { describe, expect, it } from "vitest";
import { access, initialAccess, shownPorts, typedPorts, type AccessState, type AccessStep } from "./access";
import type { MobileDevice, MobilePairing, MobileStatus } from "./api";

const status = (state: MobileStatus["state"]): MobileStatus => ({
  state,
  tailscale: { cli: true, running: true, https: true, funnel: false },
  port: 47821,
  httpsPort: 8443,
  devices: [],
});
const offer = { svg: "<svg/>", expiresAt: "2026-12-31T00:05:00Z" } as MobilePairing;
const device = { id: "d1", name: "phone", revoked: false } as MobileDevice;
const plan = { command: ["tailscale", "serve"], ports: { port: 1, httpsPort: 2 } };
const start: AccessState = { ...initialAccess(1000), status: status("on") };

describe("the mobile access state", () => {
  it.each<[string, Partial<AccessState>, AccessStep, Partial<AccessState>]>([
    [
      "a status read clears the load failure",
      { loadError: "x" },
      { type: "loaded", status: status("on") },
      { loadError: null },
    ],
    [
      "a status of on keeps the code shown",
      { pairing: offer },
      { type: "loaded", status: status("on") },
      { pairing: offer },
    ],
    [
      "a status of off drops the code shown",
      { pairing: offer },
      { type: "loaded", status: status("off") },
      { pairing: null },
    ],
    [
      "a failed read keeps the status it had",
      {},
      { type: "loadFailed", error: "gone" },
      { loadError: "gone", status: status("on") },
    ],
    ["an action starts busy", {}, { type: "started" }, { busy: true }],
    [
      "an action done clears the error",
      { busy: true, error: "old" },
      { type: "succeeded" },
      { busy: false, error: null },
    ],
    ["an action failed shows why", { busy: true }, { type: "failed", error: "no" }, { busy: false, error: "no" }],
    ["the local port typed", {}, { type: "port", which: "port", text: "9" }, { portText: "9", httpsText: null }],
    ["the HTTPS port typed", {}, { type: "port", which: "https", text: "9" }, { httpsText: "9", portText: null }],
    ["a plan shown", {}, { type: "planned", plan }, { plan }],
    ["a plan dropped", { plan }, { type: "planDropped" }, { plan: null }],
    [
      "turned on: the typed ports give way to the status's",
      { portText: "1", httpsText: "2" },
      { type: "enabled", status: status("on") },
      { portText: null, httpsText: null, status: status("on") },
    ],
    [
      "a code offered starts its clock afresh",
      { expired: true },
      { type: "paired", offer, now: 5 },
      { pairing: offer, now: 5, expired: false },
    ],
    ["the clock ticks", {}, { type: "tick", now: 7 }, { now: 7 }],
    ["an expired code goes", { pairing: offer }, { type: "codeExpired" }, { pairing: null, expired: true }],
    ["a device to revoke asked", {}, { type: "revoke", device }, { revoking: device }],
    ["the revoke confirmation dropped", { revoking: device }, { type: "revoke", device: null }, { revoking: null }],
    ["the address copied", {}, { type: "copied" }, { copied: true }],
  ])("%s", (_, before, step, after) => {
    const next = access({ ...start, ...before }, step);
    expect(next).toMatchObject(after);
  });

  it.each<[string | null, string | null, { port: string; https: string }, object | null]>([
    [null, null, { port: "47821", https: "8443" }, { port: 47821, httpsPort: 8443 }],
    ["8080", " 9443 ", { port: "8080", https: " 9443 " }, { port: 8080, httpsPort: 9443 }],
    ["", null, { port: "", https: "8443" }, null],
    ["8080", "70000", { port: "8080", https: "70000" }, null],
  ])("ports typed %j and %j show %j and turn on with %j", (portText, httpsText, shown, ports) => {
    const s = { ...start, portText, httpsText };
    expect(shownPorts(s)).toEqual(shown);
    expect(typedPorts(s)).toEqual(ports);
  });
});
