import { describe, expect, it } from "vitest";
import type { MobileStatus } from "./api";
import { canTurnOn, countdownText, localTime, orderedDevices, parsePort, qrSource, secondsLeft } from "./panel";

const status = (over: Partial<MobileStatus["tailscale"]>, state: MobileStatus["state"] = "off"): MobileStatus => ({
  state,
  tailscale: { cli: true, running: true, https: true, funnel: false, ...over },
  port: 47821,
  httpsPort: 8443,
  devices: [],
});

describe("the mobile access panel's rules", () => {
  it.each([
    [" 8080 ", 8080],
    ["1", 1],
    ["65535", 65535],
    ["80a", null],
    ["0", null],
    ["65536", null],
    ["", null],
    ["-1", null],
    ["1e3", null],
  ])("reads the port text %j as %j", (value, port) => {
    expect(parsePort(value)).toBe(port);
  });

  it("counts whole seconds up, never below 0, and shows minutes and two-digit seconds", () => {
    const now = Date.parse("2026-01-01T10:00:00Z");
    expect(secondsLeft("2026-01-01T10:04:58.200Z", now)).toBe(299);
    expect(countdownText(299)).toBe("4:59");
    expect(countdownText(7)).toBe("0:07");
    expect(secondsLeft("2026-01-01T09:00:00Z", now)).toBe(0);
    expect(secondsLeft("not a time", now)).toBe(0);
  });

  it("offers Turn On only when Tailscale is installed, running and has HTTPS, and the access is not on", () => {
    expect(canTurnOn(status({}))).toBe(true);
    expect(canTurnOn(status({ https: false }))).toBe(false);
    expect(canTurnOn(status({ running: false }))).toBe(false);
    expect(canTurnOn(status({ cli: false }))).toBe(false);
    expect(canTurnOn(status({}, "on"))).toBe(false);
  });

  it("lists active devices first, each group in the order received", () => {
    const d = (id: string, revoked: boolean) => ({ id, name: id, createdAt: "", revoked });
    expect(orderedDevices([d("a", true), d("b", false), d("c", true), d("e", false)]).map((x) => x.id)).toEqual([
      "b",
      "e",
      "a",
      "c",
    ]);
  });

  it("shows times in local time and encodes the QR image as a data address", () => {
    const at = new Date(2026, 2, 4, 7, 5);
    expect(localTime(at.toISOString())).toBe("2026-03-04 07:05");
    expect(localTime("")).toBeNull();
    expect(localTime(undefined)).toBeNull();
    expect(qrSource('<svg a="#"/>')).toBe("data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%22%23%22%2F%3E");
  });
});
