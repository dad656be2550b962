import { afterEach, describe, expect, it } from "vitest";
import { publishEditorEvent } from "../service";
import { followEmmetLanguages, loadEmmet, loadedEmmet } from "./emmetLoad";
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
});
