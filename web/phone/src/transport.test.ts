// @vitest-environment happy-dom
// The page's pairing and command calls against a loopback HTTP server that answers as told: what
// is stored, what is forgotten, which signal is raised.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { call, CREDENTIAL_KEY, onSignal, pair, type Signal } from "./api";

let server: Server;
let answer: { status: number; body: string } = { status: 200, body: "{}" };
const seen: { url: string; authorization?: string; body: string }[] = [];
const offs: (() => void)[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen.push({ url: req.url ?? "", authorization: req.headers.authorization, body });
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(answer.body);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(`http://127.0.0.1:${port}/`);
});
afterAll(() => new Promise<void>((done) => server.close(() => done())));
afterEach(() => {
  localStorage.clear();
  seen.length = 0;
  offs.splice(0).forEach((off) => off());
});

function signals(): Signal[] {
  const got: Signal[] = [];
  offs.push(onSignal((s) => got.push(s)));
  return got;
}

describe("the phone page's calls", () => {
  it("keeps the credential a pairing answers, and sends it as a Bearer header", async () => {
    answer = { status: 200, body: JSON.stringify({ deviceId: "d1", credential: "secret-1" }) };
    await pair("CODE", "My phone");
    expect(JSON.parse(seen[0].body)).toEqual({ code: "CODE", name: "My phone" });
    expect(localStorage.getItem(CREDENTIAL_KEY)).toBe("secret-1");
    answer = { status: 200, body: "[1,2]" };
    expect(await call("tasks_load")).toEqual([1, 2]);
    expect(seen[1]).toMatchObject({ url: "/api/invoke/tasks_load", authorization: "Bearer secret-1", body: "{}" });
  });

  it.each([
    [200, "{}", "mobileHttp"],
    [200, JSON.stringify({ credential: "" }), "mobileHttp"],
    [410, JSON.stringify({ kind: "mobilePairingInvalid" }), "mobilePairingInvalid"],
    [429, JSON.stringify({ kind: "mobileLocked" }), "mobileLocked"],
  ])("stores nothing when pairing answers %i %s", async (status, body, kind) => {
    answer = { status, body };
    await expect(pair("CODE", "My phone")).rejects.toMatchObject({ kind });
    expect(localStorage.getItem(CREDENTIAL_KEY)).toBeNull();
  });

  it("forgets the credential on a 401 and says so, and asks nothing without one", async () => {
    const got = signals();
    localStorage.setItem(CREDENTIAL_KEY, "secret-1");
    answer = { status: 401, body: JSON.stringify({ kind: "mobileUnauthorized" }) };
    await expect(call("projects_list")).rejects.toMatchObject({ kind: "mobileUnauthorized" });
    expect(localStorage.getItem(CREDENTIAL_KEY)).toBeNull();
    expect(got).toEqual(["unauthorized"]);
    await expect(call("projects_list")).rejects.toMatchObject({ kind: "mobileUnauthorized" });
    expect(seen).toHaveLength(1);
    expect(got).toEqual(["unauthorized", "unauthorized"]);
  });

  it("passes a failed command's application error on as it came", async () => {
    localStorage.setItem(CREDENTIAL_KEY, "secret-1");
    const error = { kind: "taskNotFound", message: "no task T-9", leftBehind: [] };
    answer = { status: 422, body: JSON.stringify(error) };
    await expect(call("task_state", { taskId: "T-9" })).rejects.toEqual(error);
    expect(localStorage.getItem(CREDENTIAL_KEY)).toBe("secret-1");
  });
});
