// The window's first calls go out once: the first later call with the same body takes the answer.
import { afterEach, expect, it } from "vitest";
import { callTogether, invoke, setIpcContext, startFirstCalls } from ".";

afterEach(() => setIpcContext(null));

// The page's command layer with `answer` in place of the network.
const answering = (answer: (url: string, init: RequestInit) => Promise<Response>) =>
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: answer as unknown as typeof fetch });

// Each call answered with its command's name; answers the commands of the requests, in order.
function answeringWithNames(): string[] {
  const sent: string[] = [];
  answering(async (_url: string, init: RequestInit) => {
    const { cmd, args } = JSON.parse(String(init.body));
    sent.push(cmd);
    const answer = cmd === "__calls" ? args.calls.map((call: { cmd: string }) => ({ ok: call.cmd })) : cmd;
    return new Response(JSON.stringify(answer), { status: 200 });
  });
  return sent;
}

it("answers the first identical later call from the first call and sends any other", async () => {
  const sent: string[] = [];
  answering(async (_url: string, init: RequestInit) => {
    const { cmd, args } = JSON.parse(String(init.body));
    sent.push(`${cmd} ${JSON.stringify(args)}`);
    return new Response(JSON.stringify(sent.length), { status: 200 });
  });
  const first = startFirstCalls(() => invoke("threads_list"));
  expect(await invoke("threads_list")).toBe(await first);
  expect(await invoke("projects_list", { a: 1 })).toBe(2);
  // Taken once: a later refresh asks again.
  expect(await invoke("threads_list")).toBe(3);
  expect(sent).toEqual(["threads_list {}", 'projects_list {"a":1}', "threads_list {}"]);
});

it("asks again under another context instead of handing on the first call's answer", async () => {
  answering(async () => new Response(JSON.stringify("/home/before"), { status: 200 }));
  await startFirstCalls(() => invoke("path:resolve_directory", { directory: "home" }));
  answering(async () => new Response(JSON.stringify("/home/now"), { status: 200 }));
  expect(await invoke("path:resolve_directory", { directory: "home" })).toBe("/home/now");
});

it("hands a failure of the first call to the caller that takes it", async () => {
  answering(async () => new Response(JSON.stringify({ error: "no" }), { status: 400 }));
  const first = startFirstCalls(() => invoke("threads_list"));
  first.catch(() => {});
  await expect(invoke("threads_list")).rejects.toBe("no");
});

it("sends the first calls in one request, each caller taking its own answer", async () => {
  const sent: unknown[] = [];
  answering(async (_url: string, init: RequestInit) => {
    const { cmd, args } = JSON.parse(String(init.body));
    sent.push({ cmd, args });
    if (cmd !== "__calls") return new Response(JSON.stringify({ pagesOpenWindows: true }), { status: 200 });
    const answers = [{ ok: ["t1"] }, { error: { kind: "notFound" } }, { ok: null }, {}, { ok: "/home/me" }];
    return new Response(JSON.stringify(answers), { status: 200 });
  });
  const [threads, recent, state, missing, home, abilities] = startFirstCalls(() => [
    invoke("threads_list"),
    invoke("projects_recent", { limit: 3 }),
    invoke("ui_state_load"),
    invoke("window_context"),
    invoke("path:resolve_directory", { directory: "home" }),
    invoke("__shell_abilities"),
  ]);
  expect(await threads).toEqual(["t1"]);
  await expect(recent).rejects.toEqual({ kind: "notFound" });
  expect(await state).toBeNull();
  await expect(missing).rejects.toThrow("window_context");
  expect(await home).toBe("/home/me");
  expect(await abilities).toEqual({ pagesOpenWindows: true });
  // The shell's own commands go on their own.
  expect(sent).toEqual([
    { cmd: "__shell_abilities", args: {} },
    {
      cmd: "__calls",
      args: {
        calls: [
          { cmd: "threads_list", args: {} },
          { cmd: "projects_recent", args: { limit: 3 } },
          { cmd: "ui_state_load", args: {} },
          { cmd: "window_context", args: {} },
          { cmd: "path:resolve_directory", args: { directory: "home" } },
        ],
      },
    },
  ]);
  // A later identical call takes the answer sent together, as it takes one sent alone.
  expect(await invoke("ui_state_load")).toBeNull();
  expect(sent).toHaveLength(2);
});

it("hands the failure of the request that carried them to every call sent together", async () => {
  answering(async () => new Response("down", { status: 503, statusText: "Service Unavailable" }));
  const calls = startFirstCalls(() => [invoke("sessions_list"), invoke("tasks_list")]);
  for (const call of calls) await expect(call).rejects.toThrow("503");
});

it("sends the calls of a start together without keeping their answers for a later caller", async () => {
  const sent = answeringWithNames();
  const [settings, listen] = callTogether(() => [
    invoke("editor_settings_get", { threadId: null }),
    invoke("event:listen", { event: "x" }),
  ]);
  expect(sent).toEqual(["__calls"]);
  expect([await settings, await listen]).toEqual(["editor_settings_get", "event:listen"]);
  // A later identical call asks again.
  expect(await invoke("editor_settings_get", { threadId: null })).toBe("editor_settings_get");
  expect(sent).toEqual(["__calls", "editor_settings_get"]);
});

it("holds the calls of a start until the moment given, then sends them together", async () => {
  const sent = answeringWithNames();
  let mounted!: () => void;
  const mount = new Promise<void>((done) => (mounted = done));
  const [settings, listen] = callTogether(
    () => [invoke("global_settings_get"), invoke("event:listen", { event: "x" })],
    mount,
  );
  // A call made outside the start goes out at once.
  expect(await invoke("catalog_problems")).toBe("catalog_problems");
  expect(sent).toEqual(["catalog_problems"]);
  mounted();
  expect([await settings, await listen]).toEqual(["global_settings_get", "event:listen"]);
  expect(sent).toEqual(["catalog_problems", "__calls"]);
});

it("sends the held calls once the moment given fails, too", async () => {
  answering(async () => new Response(JSON.stringify("answer"), { status: 200 }));
  const settings = callTogether(() => invoke("global_settings_get"), Promise.reject(new Error("never mounted")));
  expect(await settings).toBe("answer");
});
