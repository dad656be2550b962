// The window's first calls go out once: the first later call with the same body takes the answer.
import { afterEach, expect, it } from "vitest";
import { invoke, setIpcContext, startFirstCalls } from ".";

afterEach(() => setIpcContext(null));

it("answers the first identical later call from the first call and sends any other", async () => {
  const sent: string[] = [];
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: (async (_url: string, init: RequestInit) => {
      const { cmd, args } = JSON.parse(String(init.body));
      sent.push(`${cmd} ${JSON.stringify(args)}`);
      return new Response(JSON.stringify(sent.length), { status: 200 });
    }) as typeof fetch,
  });
  const first = startFirstCalls(() => invoke("threads_list"));
  expect(await invoke("threads_list")).toBe(await first);
  expect(await invoke("projects_list", { a: 1 })).toBe(2);
  // Taken once: a later refresh asks again.
  expect(await invoke("threads_list")).toBe(3);
  expect(sent).toEqual(["threads_list {}", 'projects_list {"a":1}', "threads_list {}"]);
});

it("hands a failure of the first call to the caller that takes it", async () => {
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: (async () => new Response(JSON.stringify({ error: "no" }), { status: 400 })) as unknown as typeof fetch,
  });
  const first = startFirstCalls(() => invoke("threads_list"));
  first.catch(() => {});
  await expect(invoke("threads_list")).rejects.toBe("no");
});
