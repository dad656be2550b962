// A small Markdown layout for task documents: headings, paragraphs, lists, quotes and code blocks,
// with inline code, strong, emphasis, strike-through, links (shown, not followed) and images (their
// alternative text and destination). Everything becomes React text, never HTML.
import type { ReactNode } from "react";

const INLINE =
  /(`[^`]+`)|(\*\*[^*]+\*\*|__[^_]+__)|(~~[^~]+~~)|(\*[^*\s][^*]*\*|_[^_\s][^_]*_)|(!\[[^\]]*\]\([^)]*\))|(\[[^\]]*\]\([^)]*\))/;

export function inline(text: string, key = "i"): ReactNode[] {
  const out: ReactNode[] = [];
  let rest = text;
  let n = 0;
  while (rest) {
    const m = INLINE.exec(rest);
    if (!m) {
      out.push(rest);
      break;
    }
    if (m.index > 0) out.push(rest.slice(0, m.index));
    const token = m[0];
    const k = `${key}-${n++}`;
    if (m[1]) out.push(<code key={k}>{token.slice(1, -1)}</code>);
    else if (m[2]) out.push(<strong key={k}>{inline(token.slice(2, -2), k)}</strong>);
    else if (m[3]) out.push(<s key={k}>{inline(token.slice(2, -2), k)}</s>);
    else if (m[4]) out.push(<em key={k}>{inline(token.slice(1, -1), k)}</em>);
    else if (m[5]) {
      const [, alt, src] = /^!\[([^\]]*)\]\(([^)]*)\)$/.exec(token)!;
      out.push(
        <span key={k} className="doc-image">
          {alt} ({src})
        </span>,
      );
    } else {
      const [, label, href] = /^\[([^\]]*)\]\(([^)]*)\)$/.exec(token)!;
      out.push(
        <span key={k} className="doc-link" data-tooltip={href}>
          {inline(label, k)}
        </span>,
      );
    }
    rest = rest.slice(m.index + token.length);
  }
  return out;
}

export function layoutMarkdown(source: string): ReactNode[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: ReactNode[] = [];
  let i = 0;
  let k = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (/^\s*$/.test(line)) {
      i++;
      continue;
    }
    const fence = /^ {0,3}(```|~~~)/.exec(line);
    if (fence) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !lines[i].trimStart().startsWith(fence[1])) body.push(lines[i++]);
      i++;
      blocks.push(<pre key={k++}>{body.join("\n")}</pre>);
      continue;
    }
    const heading = /^(#{1,6})[ \t]+(.*?)[ \t#]*$/.exec(line);
    if (heading) {
      const level = Math.min(6, heading[1].length + 1);
      const Tag = `h${level}` as "h2";
      blocks.push(<Tag key={k++}>{inline(heading[2])}</Tag>);
      i++;
      continue;
    }
    if (/^\s*([-*+]|\d+[.)])\s+/.test(line)) {
      const ordered = /^\s*\d/.test(line);
      const items: string[] = [];
      while (i < lines.length && /^\s*([-*+]|\d+[.)])\s+/.test(lines[i]))
        items.push(lines[i++].replace(/^\s*([-*+]|\d+[.)])\s+/, ""));
      const List = ordered ? "ol" : "ul";
      blocks.push(
        <List key={k++}>
          {items.map((item, j) => (
            <li key={j}>{inline(item, `l${j}`)}</li>
          ))}
        </List>,
      );
      continue;
    }
    const para: string[] = [];
    while (
      i < lines.length &&
      !/^\s*$/.test(lines[i]) &&
      !/^(#{1,6})[ \t]/.test(lines[i]) &&
      !/^ {0,3}(```|~~~)/.test(lines[i])
    )
      para.push(lines[i++].replace(/^>\s?/, ""));
    blocks.push(<p key={k++}>{inline(para.join(" "))}</p>);
  }
  return blocks;
}
