// @vitest-environment happy-dom
// "Do It" against a loopback server that answers the launch's commands: the sets offered, the
// profiles filled, Launch held back until every role has one, and the four calls in their order.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, beforeAll, expect, it } from "vitest";
import { CREDENTIAL_KEY } from "./api";
import type { Task } from "./commands";
import { DoIt } from "./DoIt";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SETS = {
  governanceRoot: "/work/gov",
  sets: [
    { id: "review", name: "Review", roles: [{ role: "reviewer", maxReviewRoundsDefault: 1 }] },
    {
      id: "devops",
      name: "DevOps",
      roles: [
        { role: "dev", display: "Developer", maxReviewRoundsDefault: null },
        { role: "ops", maxReviewRoundsDefault: 3 },
      ],
    },
    { id: "single", name: "", roles: [{ role: "builder", maxReviewRoundsDefault: null }] },
  ],
};
const calls: { command: string; args: Record<string, unknown> }[] = [];
let server: Server;

function answerFor(command: string): unknown {
  if (command === "launch_sets") return SETS;
  if (command === "profiles_list")
    return [
      { id: "p1", name: "Claude" },
      { id: "p2", name: "Codex" },
    ];
  if (command === "launch_profile_choices")
    return { installed: { p1: true, p2: false }, preselected: { builder: "p1", dev: null, ops: null } };
  if (command === "development_create") return { id: "dev-1" };
  return null;
}

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const command = (req.url ?? "").replace("/api/invoke/", "");
      const args = JSON.parse(body || "{}");
      calls.push({ command, args });
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(answerFor(command)));
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(`http://127.0.0.1:${port}/`);
  localStorage.setItem(CREDENTIAL_KEY, "secret-1");
});
afterAll(() => {
  localStorage.clear();
  return new Promise<void>((done) => server.close(() => done()));
});

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`never true:\n${document.body.textContent}`);
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
}

const button = (name: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement;
const radio = (name: string) =>
  [...document.querySelectorAll("label")]
    .find((l) => l.textContent === name)
    ?.querySelector("input") as HTMLInputElement;
const select = (label: string) =>
  [...document.querySelectorAll("label")]
    .find((l) => l.querySelector("span")?.textContent === label)
    ?.querySelector("select") as HTMLSelectElement;

function choose(field: HTMLSelectElement, value: string): void {
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
    set.call(field, value);
    field.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

it("offers the launchable sets, waits for every profile and launches in order", async () => {
  const task: Task = { id: "T-1", project: "prj", text: "Ship it", description: "All of it", state: "pending" };
  let launched = 0;
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root: Root = createRoot(container);
  act(() => root.render(<DoIt project="prj" task={task} close={() => undefined} launched={() => launched++} />));

  // "single" first, labelled by its id when it has no name; "review" is never offered.
  await until(() => radio("single")?.checked === true && !button("Launch").disabled);
  expect([...document.querySelectorAll('input[type="radio"]')].length).toBe(2);
  expect(radio("Review")).toBeUndefined();
  expect(select("Agent profile for builder").value).toBe("p1");
  expect([...select("Agent profile for builder").options].map((o) => o.textContent)).toEqual([
    "Choose…",
    "Claude",
    "Codex (not installed)",
  ]);

  act(() => radio("DevOps").click());
  await until(
    () => select("Agent profile for Developer") !== undefined && !document.body.textContent!.includes("Loading…"),
  );
  expect(calls.filter((c) => c.command === "launch_profile_choices").at(-1)?.args).toEqual({ roles: ["dev", "ops"] });
  expect(button("Launch").disabled).toBe(true);
  choose(select("Agent profile for Developer"), "p1");
  expect(button("Launch").disabled).toBe(true);
  choose(select("Agent profile for ops"), "p2");
  expect(button("Launch").disabled).toBe(false);

  calls.length = 0;
  act(() => button("Launch").click());
  await until(() => launched === 1);
  expect(calls.map((c) => c.command)).toEqual([
    "development_create",
    "development_launch",
    "task_realized",
    "task_state",
  ]);
  expect(calls[0].args).toEqual({ projectId: "prj", name: "Ship it", description: "", task: "T-1" });
  expect(calls[1].args).toEqual({
    projectId: "prj",
    developmentId: "dev-1",
    governanceRoot: "/work/gov",
    roleSetId: "devops",
    requirement: "All of it",
    roles: [
      { role: "dev", agentProfileId: "p1" },
      { role: "ops", agentProfileId: "p2" },
    ],
    reviewRounds: 3,
    task: "T-1",
  });
  expect(calls[2].args).toEqual({ taskId: "T-1", developmentId: "dev-1" });
  expect(calls[3].args).toEqual({ taskId: "T-1", state: "planned" });
  act(() => root.unmount());
  container.remove();
});
