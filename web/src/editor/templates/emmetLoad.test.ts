// @vitest-environment happy-dom
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { publishEditorEvent } from "../service";
import { emmetForLanguage, followEmmetLanguages, loadEmmet, loadedEmmet } from "./emmetLoad";
import { emmetSnippet } from "./expand";

describe("Emmet fetched for the languages it expands in", () => {
  let stop: (() => void) | null = null;
  afterEach(() => stop?.());

  it("expands a markup and a stylesheet abbreviation once fetched for an opened markup document", async () => {
    stop = followEmmetLanguages();
    publishEditorEvent({ kind: "docOpened", doc: 1, path: "/p/index.html", language: "html" });
    await loadEmmet();
    expect(loadedEmmet()).not.toBeNull();
    expect(emmetSnippet("ul>li", 5, "html")).toEqual({ start: 0, snippet: "<ul>\n\t<li>${1:}</li>\n</ul>" });
    expect(emmetSnippet("m10", 3, "css")?.snippet).toBe("margin: 10px;");
  });

  it("leaves the other languages alone", async () => {
    await loadEmmet();
    expect(emmetSnippet("ul>li", 5, "c")).toBeNull();
  });

  it("is asked for once by an editor whose file takes one of its languages after it opened", () => {
    let language = "plaintext";
    const asked: string[] = [];
    const load = () => {
      asked.push(language);
      return new Promise<never>(() => {});
    };
    const view = new EditorView({ doc: "ul", extensions: emmetForLanguage(() => language, load) });
    view.dispatch({ changes: { from: 2, insert: ">" } });
    expect(asked).toEqual([]);
    language = "html";
    view.dispatch({ changes: { from: 3, insert: "l" } });
    view.dispatch({ changes: { from: 4, insert: "i" } });
    expect(asked).toEqual(["html"]);
    view.destroy();
  });
});
