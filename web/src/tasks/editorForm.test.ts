import { describe, expect, it } from "vitest";
import { text } from "../i18n";
import type { AgentProfile } from "../profiles/api";
import type { TaskRecord } from "./api";
import {
  agentName,
  editor,
  editorBusy,
  formalizeBlocked,
  initialEditor,
  type EditorState,
  type EditorStep,
} from "./editorForm";

const agent = (id: string, oneShot: boolean) => ({ id, name: `Agent ${id}`, oneShot }) as unknown as AgentProfile;
const ready: EditorState = {
  ...initialEditor(null),
  description: "do it",
  profiles: [agent("a", true)],
  agent: "a",
};

describe("the task editor's state", () => {
  it.each<[string, TaskRecord | null, string | undefined, Partial<EditorState>]>([
    ["a new task", null, undefined, { title: "", description: "", priority: "" }],
    ["a new task with a title offered", null, "Origin", { title: "Origin" }],
    [
      "an existing task",
      { text: "Fix", description: "Why", priority: "high" } as TaskRecord,
      "ignored",
      { title: "Fix", description: "Why", priority: "high" },
    ],
  ])("starts from %s", (_, task, title, expected) => {
    expect(initialEditor(task, title)).toMatchObject({ ...expected, profiles: null, agent: "", error: null });
  });

  it.each<[string, Partial<EditorState>, EditorStep, Partial<EditorState>]>([
    ["a title typed", {}, { type: "edit", field: "title", value: "T" }, { title: "T" }],
    ["an agent chosen", {}, { type: "edit", field: "agent", value: "b" }, { agent: "b" }],
    ["a priority chosen", {}, { type: "priority", value: "low" }, { priority: "low" }],
    [
      "the one-shot agents listed, the first chosen",
      { profiles: null, agent: "" },
      { type: "profiles", list: [agent("c", false), agent("d", true), agent("e", true)] },
      { profiles: [agent("d", true), agent("e", true)], agent: "d" },
    ],
    ["no one-shot agent", { agent: "a" }, { type: "profiles", list: [agent("c", false)] }, { profiles: [], agent: "" }],
    ["the agents unreadable", {}, { type: "profilesFailed", error: "gone" }, { profilesError: "gone" }],
    [
      "formalizing clears the last failure",
      { error: "old", stderr: "trace" },
      { type: "formalizing" },
      { formalizing: true, error: null, stderr: null },
    ],
    [
      "a formalization failed with its output",
      { formalizing: true },
      { type: "formalizeFailed", error: "bad", stderr: "trace" },
      { error: "bad", stderr: "trace", formalizing: true },
    ],
    [
      "a formalization failed with no output",
      { formalizing: true },
      { type: "formalizeFailed", error: "bad", stderr: "" },
      { error: "bad", stderr: null },
    ],
    ["a formalization over", { formalizing: true }, { type: "formalized" }, { formalizing: false }],
    ["a file read starts", { error: "old" }, { type: "reading" }, { reading: true, error: null }],
    ["a file read over", { reading: true }, { type: "read" }, { reading: false }],
    ["a file's text waits for its confirmation", {}, { type: "replace", content: "new" }, { replaceWith: "new" }],
    ["saving clears the last failure", { error: "old" }, { type: "saving" }, { saving: true, error: null }],
    ["a save refused", { saving: true }, { type: "saved", failure: "taken" }, { saving: false, error: "taken" }],
    ["a save done", { saving: true }, { type: "saved", failure: null }, { saving: false, error: null }],
  ])("%s", (_, before, step, after) => {
    expect(editor({ ...ready, ...before }, step)).toMatchObject(after);
  });

  it.each<[string, Partial<EditorState>, string | null]>([
    [
      "the agents unreadable",
      { profilesError: "gone" },
      text("task.formalize.profilesUnreadable", { message: "gone" }),
    ],
    ["the agents still read", { profiles: null }, text("task.formalize.readingProfiles")],
    ["no one-shot agent", { profiles: [] }, text("task.formalize.noProfile")],
    ["a blank description", { description: "  \n" }, text("task.formalize.emptyDescription")],
    ["a save under way", { saving: true }, text("task.formalize.busy")],
    ["a file read under way", { reading: true }, text("task.formalize.busy")],
    ["everything ready", {}, null],
  ])("Formalize with %s: %j", (_, over, reason) => {
    expect(formalizeBlocked({ ...ready, ...over })).toBe(reason);
  });

  it.each<[Partial<EditorState>, boolean]>([
    [{}, false],
    [{ saving: true }, true],
    [{ reading: true }, true],
    [{ formalizing: true }, true],
  ])("busy with %j: %s", (over, busy) => expect(editorBusy({ ...ready, ...over })).toBe(busy));

  it("names the agent chosen, or its id once it is no longer listed", () => {
    expect(agentName(ready)).toBe("Agent a");
    expect(agentName({ ...ready, agent: "gone" })).toBe("gone");
  });
});
