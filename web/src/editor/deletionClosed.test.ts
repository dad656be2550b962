// A document whose thread is being deleted: it takes no edits and tries no automatic save; the
// deletion's end gives back only what the file itself allows.
import { afterEach, describe, expect, test } from "vitest";
import { answerCommands } from "../ipc/testing";
import { DocumentModel } from "./document";
import { openedAnswer, quietHost } from "./openedFixture";

const saves: string[] = [];
answerCommands((cmd, args) => {
  if (cmd === "doc_save") {
    saves.push((args as { reason: string }).reason);
    return [200, null];
  }
  return [200, null];
});
afterEach(() => void saves.splice(0));

const opened = (readOnly: boolean, dirty = true) =>
  new DocumentModel({ ...openedAnswer(3, "/w/f.txt", "one\n"), readOnly, dirty }, quietHost, () => undefined);

describe("a document of a thread being deleted", () => {
  test("shows as read-only and tries no automatic save, while an explicit one still asks the back end", async () => {
    const model = opened(false);
    model.setClosedForDeletion(true);
    expect(model.getMeta()).toMatchObject({ readOnly: true, banner: "readOnly", closedForDeletion: true });
    expect(await model.save("auto")).toBe(false);
    expect(saves).toEqual([]);
    // The user's own save goes, for the back end to answer why it cannot.
    expect(await model.save("explicit")).toBe(true);
    expect(saves).toEqual(["explicit"]);
    model.dispose();
  });

  test.each([
    { file: false, after: { readOnly: false, banner: null } },
    { file: true, after: { readOnly: true, banner: "readOnly" } },
  ])("given back with the file's own attribute (read-only file: $file)", async ({ file, after }) => {
    const model = opened(file);
    model.setClosedForDeletion(true);
    // The file's attribute changed meanwhile stays the file's.
    model.setReadOnly(file);
    expect(model.getMeta().readOnly).toBe(true);
    model.setClosedForDeletion(false);
    expect(model.getMeta()).toMatchObject({ ...after, closedForDeletion: false });
    expect(await model.save("auto")).toBe(true);
    expect(saves).toEqual(["auto"]);
    model.dispose();
  });
});
