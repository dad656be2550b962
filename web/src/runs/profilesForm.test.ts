import { describe, expect, it } from "vitest";
import { edition, removeField, setField, type ProfilesFile } from "./profilesEdition";
import {
  initialProfilesForm,
  profilesForm,
  rejections,
  type ProfilesFormState,
  type ProfilesStep,
} from "./profilesForm";

const file: ProfilesFile = {
  path: "/p.toml",
  text: "",
  sha256: "a",
  root: { key: "", fields: [{ key: "default", value: { kind: "string", value: "fast" } }], tables: [] },
};
const newer: ProfilesFile = { ...file, sha256: "b" };
const edited = setField(edition(file), [], "default", { kind: "string", value: "slow" });
const loaded: ProfilesFormState = { ...initialProfilesForm, file, ed: edition(file) };
const appError = (kind: string, data: Record<string, unknown> = {}) => ({ kind, message: kind, data });

describe("the profiles editor's state", () => {
  it.each<[string, Partial<ProfilesFormState>, ProfilesStep, Partial<ProfilesFormState>]>([
    ["a read clears the load failure", { loadError: "x" }, { type: "reading" }, { loadError: null }],
    [
      "a file read starts an edition over it and closes the editor",
      { ed: edited, editor: { kind: "addField", table: [] }, diskChanged: true },
      { type: "loaded", file: newer },
      { file: newer, ed: edition(newer), editor: null, diskChanged: false },
    ],
    [
      "a failed read shows no file",
      { ed: edited },
      { type: "loadFailed", error: "gone" },
      { file: null, ed: null, loadError: "gone" },
    ],
    ["a change on disk under edits", {}, { type: "diskChanged" }, { diskChanged: true }],
    [
      "an editor opened",
      {},
      { type: "edit", editor: { kind: "addTable", table: ["t"] } },
      { editor: { kind: "addTable", table: ["t"] } },
    ],
    [
      "an edit applied closes its editor and the question",
      { editor: { kind: "field", table: [], key: "default" }, asking: { kind: "discard" } },
      { type: "apply", change: (ed) => setField(ed, [], "default", { kind: "string", value: "slow" }) },
      { ed: edited, editor: null, asking: null },
    ],
    ["a question asked", {}, { type: "ask", asking: { kind: "close" } }, { asking: { kind: "close" } }],
    [
      "a save clears what the last one answered",
      { saved: true, rejected: [], conflict: { path: null }, error: "x" },
      { type: "saving" },
      { saving: true, saved: false, rejected: null, conflict: null, error: null },
    ],
    [
      "a save done reads the file it wrote",
      { saving: true, ed: edited, diskChanged: true },
      { type: "saved", file: newer },
      { saving: false, saved: true, file: newer, ed: edition(newer), diskChanged: false },
    ],
    [
      "a save the engine refused names each profile",
      { saving: true, ed: edited },
      {
        type: "saveFailed",
        error: appError("profilesFileRejected", { failures: [{ profile: "fast", code: 2, stderr: "bad" }, null] }),
      },
      { saving: false, ed: edited, rejected: [{ profile: "fast", code: 2, stderr: "bad" }], error: null },
    ],
    [
      "a save over a file changed on disk",
      { saving: true },
      { type: "saveFailed", error: appError("profilesFileChanged", { path: "/p.toml" }) },
      { saving: false, conflict: { path: null } },
    ],
    [
      "a save when another file holds the profiles now",
      { saving: true },
      { type: "saveFailed", error: appError("profilesFileChanged", { path: "/other.toml" }) },
      { saving: false, conflict: { path: "/other.toml" } },
    ],
    [
      "a save that failed otherwise",
      { saving: true },
      { type: "saveFailed", error: appError("profilesFileWriteFailed") },
      { saving: false, error: appError("profilesFileWriteFailed"), conflict: null, rejected: null },
    ],
    ["the conflict dropped", { conflict: { path: null } }, { type: "conflictDropped" }, { conflict: null }],
    [
      "edits discarded",
      { ed: edited, rejected: [], error: "x", editor: { kind: "addField", table: [] }, asking: { kind: "discard" } },
      { type: "discard" },
      { ed: edition(file), rejected: null, error: null, editor: null, asking: null },
    ],
  ])("%s", (_, before, step, after) => {
    expect(profilesForm({ ...loaded, ...before }, step)).toMatchObject(after);
  });

  it("applies nothing before a file is read", () => {
    const change = (ed: typeof edited) => removeField(ed, [], "default");
    expect(profilesForm(initialProfilesForm, { type: "apply", change })).toBe(initialProfilesForm);
  });

  it.each<[string, unknown, object[]]>([
    ["no failures", appError("profilesFileRejected"), []],
    [
      "a failure with no members",
      appError("profilesFileRejected", { failures: [{}] }),
      [{ profile: "", code: undefined, stderr: "" }],
    ],
    ["not an application error", new Error("x"), []],
  ])("reads the refusal with %s", (_, error, expected) => {
    expect(rejections(error)).toEqual(expected);
  });
});
