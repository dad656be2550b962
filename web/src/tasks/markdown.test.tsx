import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { layoutMarkdown } from "./markdown";

const html = (source: string) => renderToStaticMarkup(<>{layoutMarkdown(source)}</>);

describe("task document layout", () => {
  it("lays out the inline forms, showing links and images without following them", () => {
    expect(html("a **b** *c* `d` ~~e~~ [f](http://x) ![g](h.png)")).toBe(
      '<p>a <strong>b</strong> <em>c</em> <code>d</code> <s>e</s> <span class="doc-link" data-tooltip="http://x">f</span> <span class="doc-image">g (h.png)</span></p>',
    );
  });

  it("keeps markup in the text as text", () => {
    expect(html("<script>x</script>")).toBe("<p>&lt;script&gt;x&lt;/script&gt;</p>");
  });

  it("lays out headings, lists and code blocks", () => {
    expect(html("# T\n- one\n- two\n```\n# code\n```")).toBe(
      "<h2>T</h2><ul><li>one</li><li>two</li></ul><pre># code</pre>",
    );
  });
});
