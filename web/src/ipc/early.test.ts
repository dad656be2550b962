// The requests the boot page sent before the entry ran are taken by the command layer once each, in
// place of sending them again; what the page's own request would not match is sent as before.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { closeEventStream, invoke, listen, setIpcContext } from ".";

const EARLY_KEY = "__tarnwickEarly";
const page = globalThis as Record<string, unknown>;
const STREAM = "http://127.0.0.1:9/__ipc/events?label=main&form=binary";
const body = (cmd: string, args: Record<string, unknown> = {}) => JSON.stringify({ cmd, label: "main", args });

let sent: string[];

beforeEach(() => {
  sent = [];
  // The page's own fetch (not a replaced one): the boot page's requests are only taken then.
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9" });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    sent.push(typeof init.body === "string" ? JSON.parse(init.body).cmd : url);
    return new Response(JSON.stringify("sent by the page"), { status: 200 });
  });
});

afterEach(() => {
  closeEventStream();
  delete page[EARLY_KEY];
  vi.unstubAllGlobals();
  setIpcContext(null);
});

const answered = (text: string) => Promise.resolve({ status: 200, statusText: "OK", text });

it("takes the boot page's answer for the very same request once, and sends the next", async () => {
  page[EARLY_KEY] = { token: "t", label: "main", calls: { [body("threads_list")]: answered('["early"]') } };
  expect(await invoke("threads_list")).toEqual(["early"]);
  expect(sent).toEqual([]);
  expect(await invoke("threads_list")).toBe("sent by the page");
  expect(sent).toEqual(["threads_list"]);
});

it("hands on a refusal the boot page got as the page's own would be", async () => {
  page[EARLY_KEY] = {
    token: "t",
    label: "main",
    calls: { [body("threads_list")]: Promise.resolve({ status: 400, statusText: "", text: '{"error":"no"}' }) },
  };
  await expect(invoke("threads_list")).rejects.toBe("no");
  expect(sent).toEqual([]);
});

it.each([
  ["another token", { token: "other", label: "main" }, body("threads_list")],
  ["another label", { token: "t", label: "project-2" }, body("threads_list")],
  ["another body", { token: "t", label: "main" }, body("threads_list", { fromDisk: true })],
])("sends the request itself when the boot page's was under %s", async (_what, under, early) => {
  page[EARLY_KEY] = { ...under, calls: { [early]: answered('"early"') } };
  expect(await invoke("threads_list")).toBe("sent by the page");
  expect(sent).toEqual(["threads_list"]);
});

it("sends again a request the boot page could not get answered", async () => {
  const failed = Promise.reject(new Error("network down"));
  failed.catch(() => {});
  page[EARLY_KEY] = { token: "t", label: "main", calls: { [body("threads_list")]: failed } };
  expect(await invoke("threads_list")).toBe("sent by the page");
  expect(sent).toEqual(["threads_list"]);
});

it("takes nothing while the context's fetch is replaced", async () => {
  const replaced: string[] = [];
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: (async (_url: string, init: RequestInit) => {
      replaced.push(JSON.parse(String(init.body)).cmd);
      return new Response('"replaced"', { status: 200 });
    }) as typeof fetch,
  });
  page[EARLY_KEY] = { token: "t", label: "main", calls: { [body("threads_list")]: answered('"early"') } };
  expect(await invoke("threads_list")).toBe("replaced");
  expect(replaced).toEqual(["threads_list"]);
});

it("reads the event stream the boot page opened, and ends it when the page closes its stream", async () => {
  const encoder = new TextEncoder();
  let write!: (text: string) => void;
  const streamBody = new ReadableStream<Uint8Array>({
    start(controller) {
      write = (text) => controller.enqueue(encoder.encode(text));
    },
  });
  const abort = vi.fn();
  page[EARLY_KEY] = {
    token: "t",
    label: "main",
    calls: {},
    stream: { url: STREAM, abort, response: Promise.resolve(new Response(streamBody, { status: 200 })) },
  };
  const heard: unknown[] = [];
  const live = listen("threads_changed", (record) => heard.push(record.payload));
  write("event: ready\ndata: {}\n\n");
  await live;
  write('event: event\ndata: {"event":"threads_changed","payload":7}\n\n');
  await vi.waitFor(() => expect(heard).toEqual([7]));
  expect(sent).toEqual([]);
  expect(abort).not.toHaveBeenCalled();
  closeEventStream();
  expect(abort).toHaveBeenCalled();
});

it("opens the stream itself when the boot page's failed", async () => {
  const failed = Promise.reject(new Error("network down"));
  failed.catch(() => {});
  page[EARLY_KEY] = {
    token: "t",
    label: "main",
    calls: {},
    stream: { url: STREAM, abort: () => {}, response: failed },
  };
  void listen("threads_changed", () => {}).catch(() => {});
  await vi.waitFor(() => expect(sent).toEqual([STREAM]));
});

it("ends the boot page's stream when it is not this page's own, and opens the page's", async () => {
  const abort = vi.fn();
  page[EARLY_KEY] = {
    token: "other",
    label: "main",
    calls: {},
    stream: { url: STREAM, abort, response: new Promise<Response>(() => {}) },
  };
  void listen("threads_changed", () => {}).catch(() => {});
  await vi.waitFor(() => expect(sent).toEqual([STREAM]));
  expect(abort).toHaveBeenCalled();
  expect(page[EARLY_KEY]).toBeUndefined();
});
