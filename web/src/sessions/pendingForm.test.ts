import { describe, expect, it } from "vitest";
import { text } from "../i18n";
import type { ProjectInfo } from "../projects/api";
import type { PendingArtifact } from "../tasks/api";
import {
  asTask,
  chosenTask,
  initialPending,
  markBlocked,
  ownedResources,
  pending,
  refreshBlocked,
  threadDevelopment,
  type PendingState,
  type PendingStep,
} from "./pendingForm";

const piece = (tasks: unknown[]): PendingArtifact => ({
  artifact: "a",
  empty: null,
  root: "/r",
  tasks,
  offBranch: null,
});
const pieces = [
  piece([{ id: "T1", summary: "one", ready: true }]),
  piece([{ id: "T2", ownsResources: ["db", 3, "port"] }]),
];
const outcome = { title: "t", body: "b", failed: false } as unknown as PendingState["doneOutcome"];

describe("the pending lists' state", () => {
  it.each<[string, Partial<PendingState>, PendingStep, Partial<PendingState>]>([
    ["a list read clears its failure", { error: "x" }, { type: "listed", pieces }, { pieces, error: null }],
    ["a failed read keeps the pieces shown", { pieces }, { type: "listFailed", error: "no" }, { pieces, error: "no" }],
    ["the thread's engine", {}, { type: "engine", engine: null }, { engine: null }],
    ["a task chosen", {}, { type: "choose", chosen: { piece: 1, id: "T2" } }, { chosen: { piece: 1, id: "T2" } }],
    ["a run starts afresh", { runFailure: "old" }, { type: "running" }, { running: true, runFailure: null }],
    ["a run failed", { running: true }, { type: "runFailed", error: "no" }, { running: true, runFailure: "no" }],
    ["a run over", { running: true }, { type: "ran" }, { running: false }],
    [
      "a task's document opened",
      {},
      { type: "read", reading: { root: "/r", path: "p", summary: "s" } },
      { reading: { root: "/r", path: "p", summary: "s" } },
    ],
    ["mark done asked", {}, { type: "confirmDone", open: true }, { confirmDone: true }],
    [
      "close asked with what it gives up",
      {},
      { type: "confirmClose", confirm: { branch: "main", owned: ["db"] } },
      { confirmClose: { branch: "main", owned: ["db"] } },
    ],
    ["a new origin task", {}, { type: "creatingOrigin", open: true }, { creatingOrigin: true }],
    [
      "a refresh answered",
      {},
      { type: "refreshed", refreshed: { ok: true, text: "x" } },
      { refreshed: { ok: true, text: "x" } },
    ],
    ["a mark done outcome", {}, { type: "doneOutcome", outcome }, { doneOutcome: outcome }],
    [
      "the close outcome cleared",
      { closeResult: outcome as never },
      { type: "closeResult", outcome: null },
      { closeResult: null },
    ],
  ])("%s", (_, before, step, after) => {
    expect(pending({ ...initialPending, ...before }, step)).toMatchObject(after);
  });

  it.each<[string, unknown, object]>([
    [
      "a full task",
      {
        id: "T1",
        summary: "s",
        status: "open",
        kind: "development",
        ready: true,
        pending: false,
        blockedBy: ["T0", 1],
        dependsOn: ["T0"],
        spec: "x",
      },
      {
        id: "T1",
        summary: "s",
        status: "open",
        kind: "development",
        ready: true,
        pending: false,
        blockedBy: ["T0"],
        dependsOn: ["T0"],
        spec: "x",
      },
    ],
    [
      "an empty task",
      null,
      {
        id: "",
        summary: "",
        status: "",
        kind: null,
        ready: false,
        pending: true,
        blockedBy: [],
        dependsOn: [],
        spec: null,
      },
    ],
    ["members of the wrong type", { id: 7, ready: "yes", blockedBy: "T0" }, { id: "7", ready: false, blockedBy: [] }],
  ])("reads %s", (_, raw, task) => {
    expect(asTask(raw)).toMatchObject(task);
  });

  it.each<[string, Partial<PendingState>, string | null]>([
    ["nothing chosen", { pieces }, null],
    ["nothing read", { chosen: { piece: 0, id: "T1" } }, null],
    ["a task of the first piece", { pieces, chosen: { piece: 0, id: "T1" } }, "T1"],
    ["a task the read dropped", { pieces, chosen: { piece: 0, id: "T2" } }, null],
    ["a piece the read dropped", { pieces, chosen: { piece: 5, id: "T1" } }, null],
  ])("the chosen task with %s", (_, over, id) => {
    expect(chosenTask({ ...initialPending, ...over })?.id ?? null).toBe(id);
  });

  it.each<[PendingArtifact | null, string, string[]]>([
    [pieces[1], "T2", ["db", "port"]],
    [pieces[0], "T1", []],
    [null, "T2", []],
  ])("owned resources of %j's %s", (p, id, owned) => expect(ownedResources(p, id)).toEqual(owned));

  it.each<[string, string | undefined, ProjectInfo[], object | null]>([
    ["no development", undefined, [], null],
    [
      "a listed development",
      "d1",
      [{ id: "p", root: "/w/p", developments: [{ id: "d1", name: "Dev" }] } as unknown as ProjectInfo],
      { id: "d1", name: "Dev", project: "/w/p" },
    ],
    [
      "a project without a root",
      "d1",
      [{ id: "p", developments: [{ id: "d1", name: "Dev" }] } as unknown as ProjectInfo],
      null,
    ],
    ["a development not listed", "d2", [{ id: "p", root: "/w/p", developments: [] } as unknown as ProjectInfo], null],
  ])("the thread's development with %s", (_, id, listed, development) => {
    expect(threadDevelopment(id, listed)).toEqual(development);
  });

  it.each<[boolean, boolean, string | null]>([
    [true, true, text("markDone.whyInFlight")],
    [false, false, text("markDone.whyNothingChosen")],
    [false, true, null],
  ])("mark done in flight %s, a task chosen %s: %j", (marking, chosen, reason) => {
    expect(markBlocked(marking, chosen ? asTask({ id: "T1" }) : null)).toBe(reason);
  });

  it.each<[string, Partial<PendingState>, boolean, string | null]>([
    ["while the list is read", {}, false, text("pendingDevelopment.whyReading")],
    ["while a refresh runs", { pieces }, true, text("pendingDevelopment.whyRefreshing")],
    ["after a failed read", { error: "x" }, false, null],
    ["with the list read", { pieces }, false, null],
  ])("refresh %s", (_, over, inFlight, reason) => {
    expect(refreshBlocked({ ...initialPending, ...over }, inFlight)).toBe(reason);
  });
});
