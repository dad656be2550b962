import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it } from "vitest";
import type { ReactNode } from "react";
import { layoutMarkdown, loadMarkdown, renderMarkdown, slugOf } from "./markdown";

// The parser's script comes with the first text a page lays out; here it is asked for first.
beforeAll(() => loadMarkdown());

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

describe("the Markdown renderer over markdown-it", () => {
  const render = (source: string, hooks = {}) => renderToStaticMarkup(<>{renderMarkdown(source, hooks)}</>);

  it("lays out tables, task lists and strike-through with source lines", () => {
    expect(render("| a | b |\n|:-|-:|\n| 1 | 2 |", { sourceLines: true })).toBe(
      '<table data-tk-line="1"><thead><tr><th class="md-align-left">a</th><th class="md-align-right">b</th></tr></thead><tbody><tr><td class="md-align-left">1</td><td class="md-align-right">2</td></tr></tbody></table>',
    );
    expect(render("- [x] done\n- [ ] open\n\n~~gone~~")).toBe(
      '<ul><li><input type="checkbox" class="md-task" disabled="" readonly="" checked=""/>done</li><li><input type="checkbox" class="md-task" disabled="" readonly=""/>open</li></ul><p><s>gone</s></p>',
    );
  });

  it("gives headings slug ids, numbering duplicates", () => {
    expect(render("# Hello, World!\n# Hello World\n#  \n", { headingIds: true })).toBe(
      '<h1 id="hello-world">Hello, World!</h1><h1 id="hello-world-1">Hello World</h1><h1 id="section"></h1>',
    );
    expect(slugOf("Ça va")).toBe("ca-va");
  });

  it("keeps raw HTML as text unless a hook takes it, and hands links, images and code to the hooks", () => {
    expect(render('<img src=x onerror="alert(1)">')).toBe("<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</p>");
    const out = render("[a](http://x) ![i](p.png)\n\n```mermaid\ngraph\n```", {
      link: (href: string, _t: string | null, kids: ReactNode[], key: string) => (
        <b key={key} data-h={href}>
          {kids}
        </b>
      ),
      image: (src: string, alt: string, _t: string | null, key: string) => (
        <i key={key} data-s={src}>
          {alt}
        </i>
      ),
      code: (info: string, code: string, key: string) => (
        <pre key={key} className={info}>
          {code}
        </pre>
      ),
    });
    expect(out).toBe('<p><b data-h="http://x">a</b> <i data-s="p.png">i</i></p><pre class="mermaid">graph\n</pre>');
  });

  it("refuses script links in the parser already", () => {
    expect(render("[x](javascript:alert(1))")).toBe("<p>[x](javascript:alert(1))</p>");
  });
});
