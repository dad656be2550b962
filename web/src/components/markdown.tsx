// The page's one Markdown renderer: markdown-it's token stream laid out as React elements, never as an
// HTML string. Task documents use it plain (links shown, not followed; images as their text); the
// editor's preview passes hooks for links, images, code blocks and the raw HTML it lets through.
import type MarkdownIt from "markdown-it";
import type Token from "markdown-it/lib/token.mjs";
import { createElement, Fragment, useEffect, useState, type ReactNode } from "react";

interface MarkdownHooks {
  // Headings go this many levels down (task documents sit under their own title).
  headingShift?: number;
  // Top-level blocks carry their 1-based source line as `data-tk-line`.
  sourceLines?: boolean;
  // Headings get ids (slugs, duplicates numbered).
  headingIds?: boolean;
  link?(href: string, title: string | null, children: ReactNode[], key: string): ReactNode;
  image?(src: string, alt: string, title: string | null, key: string): ReactNode;
  // A fenced block (`info` is its first word) or an indented one (`info` empty).
  code?(info: string, content: string, key: string, line: number | null): ReactNode;
  // Raw HTML, when the hooks let it through (otherwise it stays text).
  html?(source: string, key: string, block: boolean): ReactNode;
}

const LIMIT_CHARS = 2_000_000;

// markdown-it is fetched with the first text to lay out (a hover's documentation, a task document, a
// preview): a window that shows none does not keep its code. Until it is in, a text is laid out as an
// element that draws it once the parser is there. Each parser is made at its first text: it and its
// link finder's compiled patterns are most of a megabyte the page would otherwise keep (and the
// collector mark), used or not.
let Parser: typeof MarkdownIt | null = null;
let parsersLoad: Promise<void> | null = null;
const parsers: { plain?: MarkdownIt; html?: MarkdownIt } = {};

/** @testOnly */
export function loadMarkdown(): Promise<void> {
  parsersLoad ??= import("markdown-it").then(({ default: loaded }) => {
    Parser = loaded;
  });
  return parsersLoad;
}

function parser(made: typeof MarkdownIt, html: boolean): MarkdownIt {
  const kind = html ? "html" : "plain";
  return (parsers[kind] ??= new made({ html, linkify: true, typographer: false }));
}

function LaidOutLater({ source, hooks }: { source: string; hooks: MarkdownHooks }) {
  const [state, setState] = useState<"loading" | "ready" | "failed">(Parser ? "ready" : "loading");
  useEffect(() => {
    if (state !== "loading") return;
    let live = true;
    loadMarkdown().then(
      () => live && setState("ready"),
      () => live && setState("failed"),
    );
    return () => {
      live = false;
    };
  }, [state]);
  if (state === "ready") return createElement(Fragment, null, ...renderMarkdown(source, hooks));
  // The text itself rather than nothing, should the parser's script not come.
  return state === "failed" ? createElement("pre", null, source) : null;
}

// Lower case, spaces to hyphens, punctuation gone; "section" when nothing is left.
export function slugOf(textOf: string): string {
  const s = textOf
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim()
    .replace(/[^\p{L}\p{N}\s_-]/gu, "")
    .replace(/\s+/g, "-");
  return s || "section";
}

function plainText(tokens: readonly Token[]): string {
  return tokens
    .map((t) => (t.children ? plainText(t.children) : t.type === "text" || t.type === "code_inline" ? t.content : ""))
    .join("");
}

const TASK = /^\[([ xX])\][ \t]/;

class Layout {
  private ids = new Map<string, number>();
  private n = 0;
  constructor(private hooks: MarkdownHooks) {}

  private key(): string {
    return `m${this.n++}`;
  }

  inline(tokens: readonly Token[], taskItem: boolean): ReactNode[] {
    const out: ReactNode[] = [];
    const stack: { tag: string; attrs: Record<string, unknown>; token: Token; children: ReactNode[] }[] = [];
    const push = (node: ReactNode) => (stack.length ? stack[stack.length - 1].children : out).push(node);
    tokens.forEach((t, i) => {
      switch (t.type) {
        case "text": {
          const m = taskItem && i === 0 ? TASK.exec(t.content) : null;
          if (m) {
            push(
              createElement("input", {
                key: this.key(),
                type: "checkbox",
                className: "md-task",
                checked: m[1] !== " ",
                disabled: true,
                readOnly: true,
              }),
            );
            push(t.content.slice(m[0].length));
          } else push(t.content);
          return;
        }
        case "softbreak":
          return push("\n");
        case "hardbreak":
          return push(createElement("br", { key: this.key() }));
        case "code_inline":
          return push(createElement("code", { key: this.key() }, t.content));
        case "image": {
          const src = t.attrGet("src") ?? "";
          const alt = plainText(t.children ?? []);
          const title = t.attrGet("title");
          const k = this.key();
          return push(
            this.hooks.image
              ? this.hooks.image(src, alt, title, k)
              : createElement("span", { key: k, className: "doc-image" }, `${alt} (${src})`),
          );
        }
        case "html_inline":
          return push(this.hooks.html ? this.hooks.html(t.content, this.key(), false) : t.content);
        default:
          break;
      }
      if (t.nesting === 1) {
        stack.push({ tag: t.tag, attrs: {}, token: t, children: [] });
        return;
      }
      if (t.nesting === -1) {
        const open = stack.pop();
        if (!open) return;
        const k = this.key();
        if (open.token.type === "link_open") {
          const href = open.token.attrGet("href") ?? "";
          const title = open.token.attrGet("title");
          push(
            this.hooks.link
              ? this.hooks.link(href, title, open.children, k)
              : createElement("span", { key: k, className: "doc-link", "data-tooltip": href }, ...open.children),
          );
        } else push(createElement(open.tag, { key: k }, ...open.children));
        return;
      }
      if (t.content) push(t.content);
    });
    // An unclosed run (never from markdown-it) keeps its text.
    while (stack.length) {
      const open = stack.pop()!;
      (stack.length ? stack[stack.length - 1].children : out).push(...open.children);
    }
    return out;
  }

  private headingId(inline: Token | undefined): string {
    const slug = slugOf(plainText(inline?.children ?? []));
    const seen = this.ids.get(slug);
    this.ids.set(slug, (seen ?? -1) + 1);
    return seen === undefined ? slug : `${slug}-${seen + 1}`;
  }

  blocks(tokens: readonly Token[]): ReactNode[] {
    const out: ReactNode[] = [];
    const stack: { token: Token; props: Record<string, unknown>; children: ReactNode[] }[] = [];
    const push = (node: ReactNode) => (stack.length ? stack[stack.length - 1].children : out).push(node);
    const lineProps = (t: Token): Record<string, unknown> =>
      this.hooks.sourceLines && t.level === 0 && t.map ? { "data-tk-line": t.map[0] + 1 } : {};
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      if (t.type === "inline") {
        const parent = stack[stack.length - 1];
        const grand = stack[stack.length - 2];
        const taskItem = parent?.token.type === "paragraph_open" && grand?.token.type === "list_item_open";
        for (const child of this.inline(t.children ?? [], taskItem)) push(child);
        continue;
      }
      if (t.type === "fence" || t.type === "code_block") {
        const info = t.info.trim().split(/\s+/)[0] ?? "";
        const k = this.key();
        const line = t.map ? t.map[0] + 1 : null;
        push(
          this.hooks.code
            ? this.hooks.code(info, t.content, k, this.hooks.sourceLines && t.level === 0 ? line : null)
            : createElement("pre", { key: k, ...lineProps(t) }, t.content.replace(/\n$/, "")),
        );
        continue;
      }
      if (t.type === "hr") {
        push(createElement("hr", { key: this.key(), ...lineProps(t) }));
        continue;
      }
      if (t.type === "html_block") {
        const k = this.key();
        push(this.hooks.html ? this.hooks.html(t.content, k, true) : createElement("p", { key: k }, t.content));
        continue;
      }
      if (t.nesting === 1) {
        const props: Record<string, unknown> = { ...lineProps(t) };
        if (t.type === "heading_open" && this.hooks.headingIds) props.id = this.headingId(tokens[i + 1]);
        if (t.type === "ordered_list_open") {
          const start = Number(t.attrGet("start") ?? 1);
          if (start !== 1) props.start = start;
        }
        const align = /text-align:(left|right|center)/.exec(t.attrGet("style") ?? "");
        if (align) props.className = `md-align-${align[1]}`;
        stack.push({ token: t, props, children: [] });
        continue;
      }
      if (t.nesting === -1) {
        const open = stack.pop();
        if (!open) continue;
        if (open.token.hidden) {
          for (const child of open.children) push(child);
          continue;
        }
        let tag = open.token.tag;
        if (open.token.type === "heading_open") {
          const level = Math.min(6, Number(tag.slice(1)) + (this.hooks.headingShift ?? 0));
          tag = `h${level}`;
        }
        push(createElement(tag, { key: this.key(), ...open.props }, ...open.children));
      }
    }
    return out;
  }
}

// The layout of a Markdown text (CommonMark with tables, strike-through, autolinks and task lists).
export function renderMarkdown(source: string, hooks: MarkdownHooks = {}): ReactNode[] {
  if (!Parser) return [createElement(LaidOutLater, { key: "later", source, hooks })];
  const text = source.length > LIMIT_CHARS ? source.slice(0, LIMIT_CHARS) : source;
  const tokens = parser(Parser, !!hooks.html).parse(text, {});
  return new Layout(hooks).blocks(tokens);
}

// Task documents: headings one level down, links and images shown without being followed.
export function layoutMarkdown(source: string): ReactNode[] {
  return renderMarkdown(source, { headingShift: 1 });
}
