// A plain text document as the back end opens it, for the tests of the page's document model.
import type { OpenAnswer } from "./api";
import type { DocumentHost } from "./document";
import { DEFAULT_PREFS } from "./prefs";

/** @testOnly */
export function openedAnswer(id: number, path: string, text: string): OpenAnswer {
  return {
    id,
    path,
    text,
    version: 1,
    language: "plaintext",
    encoding: "utf-8",
    lineEnding: "lf",
    readOnly: false,
    dirty: false,
    conflict: false,
    large: false,
  };
}

/** @testOnly */
export const quietHost: DocumentHost = {
  threadId: "t",
  root: "/w",
  prefs: () => DEFAULT_PREFS,
  typed: () => undefined,
};
