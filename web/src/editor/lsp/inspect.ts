// One Inspect Code run at a time: started with a fresh request number, its files published to the
// thread's problem store as they come, stopped through `editor_cancel`.
import { dropped } from "../../floor/drops";
import { errorText } from "../../ipc";
import { nextRequest } from "../../floor/requests";
import { Store } from "../../state";
import { editorCancel } from "../../vcs/api";
import { locate } from "../area";
import { inspectCode } from "./api";
import { threadPrefs } from "../manager";
import { problemStore } from "./diagnostics";
import { levelOf, profileInEffect } from "./problems";

export type InspectScope = { kind: "root" } | { kind: "file" | "folder"; root: string; path: string };

export type InspectRun =
  | { state: "idle" }
  | { state: "running"; files: number; total: number | null }
  | { state: "completed"; files: number }
  | { state: "cancelled"; files: number }
  | { state: "failed"; files: number; error: string };

export const inspectRun = new Store<InspectRun>({ state: "idle" });

let current: { request: number; cancelled: boolean } | null = null;
// The last run started: its files still count when they come after its answer.
let latest: { request: number; cancelled: boolean } | null = null;
let last: { threadId: string; scope: InspectScope; profile?: string } | null = null;

// What the inspection reported under each source, so a new run replaces the one before.
const INSPECT_PREFIX = "inspect:";

// `profile`: a profile id ("default", "project", "ide:…", "project:…"), whose disabled inspections
// the results lose (absent: the one in effect, which the store applies anyway).
export async function startInspection(threadId: string, scope: InspectScope, profile?: string): Promise<void> {
  stopInspection();
  last = { threadId, scope, profile };
  const chosen =
    profile === undefined
      ? null
      : profileInEffect({ ...(threadPrefs(threadId).get().lsp.inspections as object), profile });
  const run = { request: nextRequest(), cancelled: false };
  current = run;
  latest = run;
  const store = problemStore(threadId);
  for (const source of store.sources().filter((s) => s.startsWith(INSPECT_PREFIX))) store.clearSource(source);
  let files = 0;
  let total: number | null = null;
  inspectRun.set({ state: "running", files, total });
  try {
    await inspectCode(threadId, run.request, scope, (m) => {
      if (latest !== run || run.cancelled) return;
      if (m.type === "started") total = m.total ?? null;
      if (m.type === "file" && m.file) {
        files++;
        const at = locate(threadId, m.file.path) ?? { root: "", path: m.file.path };
        for (const r of m.file.results) {
          const items = chosen ? r.items.filter((d) => levelOf(chosen, r.source, d) !== null) : r.items;
          store.publish(at.root, at.path, `${INSPECT_PREFIX}${r.source}`, items);
        }
      }
      if (current === run) inspectRun.set({ state: "running", files, total });
      else if (inspectRun.get().state === "completed") inspectRun.set({ state: "completed", files });
    });
    if (current === run) inspectRun.set({ state: "completed", files });
  } catch (e) {
    if (current !== run && !run.cancelled) return;
    inspectRun.set(run.cancelled ? { state: "cancelled", files } : { state: "failed", files, error: errorText(e) });
  } finally {
    if (current === run) current = null;
  }
}

export function stopInspection(): void {
  const run = current;
  if (!run) return;
  run.cancelled = true;
  current = null;
  const files = inspectRun.get().state === "running" ? (inspectRun.get() as { files: number }).files : 0;
  inspectRun.set({ state: "cancelled", files });
  void editorCancel(run.request).catch(dropped("the cancel of an inspection"));
}

export function rerunInspection(): void {
  if (last) void startInspection(last.threadId, last.scope, last.profile);
}

export const hasLastInspection = () => last !== null;
