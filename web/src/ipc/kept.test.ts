// Answers kept apart from their requests, and calls taken back, against a fake fetch. What the real
// server and browser do is shown by the browser tests in e2e/ (channel.test.mjs).
import { afterEach, describe, expect, it, vi } from "vitest";
import { writableStream } from "./testing";
import { closeEventStream, invoke, setIpcContext } from "./index";
import { docOpenLines } from "./documents";

interface Seen {
  url: string;
  body: string | undefined;
}

// Invoke answers 202 {"parked": 7}; /__ipc/answer answers 204 until `keep` is called, then `kept` (a
// string as it stands, anything else as JSON).
function parkingServer(kept: { status: number; body: unknown }) {
  const seen: Seen[] = [];
  const { stream, push } = writableStream();
  let isKept = false;
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    seen.push({ url, body: typeof init.body === "string" ? init.body : undefined });
    if (url.includes("/__ipc/events")) {
      setTimeout(() => push("event: ready\ndata: {}\n\n"), 0);
      return new Response(stream, { status: 200 });
    }
    if (url.includes("/__ipc/answer?id=7")) {
      return isKept
        ? new Response(typeof kept.body === "string" ? kept.body : JSON.stringify(kept.body), { status: kept.status })
        : new Response(null, { status: 204 });
    }
    const { cmd } = JSON.parse(String(init.body)) as { cmd: string };
    if (cmd === "__cancel") return new Response("null", { status: 200 });
    return new Response(JSON.stringify({ parked: 7 }), { status: 202 });
  });
  setIpcContext({
    token: "tok",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: fetch as typeof globalThis.fetch,
  });
  return {
    seen,
    keep: () => {
      isKept = true;
      push('event: event\ndata: {"event":"tarnwick://answer-kept","payload":{"id":7}}\n\n');
    },
  };
}

afterEach(() => {
  closeEventStream();
  setIpcContext(null);
});

describe("an answer kept apart from its request", () => {
  it("is taken once the stream tells it is in, as the request would have answered", async () => {
    const server = parkingServer({ status: 200, body: { v: 1 } });
    const answer = invoke("slow_command", { a: 1 });
    await vi.waitFor(() => expect(server.seen.some((s) => s.url.includes("/__ipc/answer?id=7"))).toBe(true));
    server.keep();
    await expect(answer).resolves.toEqual({ v: 1 });
    const invokeRequest = server.seen.find((s) => s.url.endsWith("/__ipc/invoke"));
    expect(invokeRequest?.body).toBe('{"cmd":"slow_command","label":"main","args":{"a":1}}');
  });

  it("gives a kept text-first answer's text as its lines, as the request's own answer would", async () => {
    const server = parkingServer({ status: 200, body: '\uFEFFone\n\ntwo\n\n{"id":4,"version":0}' });
    const opened = docOpenLines("t", "/w", "slow.txt");
    await vi.waitFor(() => expect(server.seen.some((s) => s.url.includes("/__ipc/answer?id=7"))).toBe(true));
    server.keep();
    await expect(opened).resolves.toEqual({ id: 4, version: 0, lines: ["\uFEFFone", "", "two", ""] });
  });

  it("rejects with the application error a kept refusal carries", async () => {
    const appError = { kind: "threadNotFound", message: "no thread", leftBehind: [], data: {} };
    const server = parkingServer({ status: 400, body: { error: appError } });
    const answer = invoke("slow_command");
    await vi.waitFor(() => expect(server.seen.some((s) => s.url.includes("/__ipc/answer?id=7"))).toBe(true));
    server.keep();
    await expect(answer).rejects.toEqual(appError);
  });
});

describe("a call taken back", () => {
  it("names its id, and an abort sends __cancel with it and rejects with the signal's reason", async () => {
    const server = parkingServer({ status: 200, body: null });
    const controller = new AbortController();
    const answer = invoke("slow_command", {}, { signal: controller.signal });
    await vi.waitFor(() => expect(server.seen.some((s) => s.url.includes("/__ipc/answer?id=7"))).toBe(true));
    const sent = JSON.parse(server.seen.find((s) => s.url.endsWith("/__ipc/invoke"))?.body ?? "{}") as { id?: number };
    expect(typeof sent.id).toBe("number");
    controller.abort();
    await expect(answer).rejects.toMatchObject({ name: "AbortError" });
    const cancel = () =>
      server.seen.map((s) => (s.body ? JSON.parse(s.body) : null)).find((b) => b?.cmd === "__cancel");
    await vi.waitFor(() => expect(cancel()?.args).toEqual({ id: sent.id }));
  });
});
