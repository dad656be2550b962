// The task document reader: the outline of a specification document, then the section the task's
// summary names, or the index of sections; a section too large to read opens as the index of its
// subsections. Reads go through fs_read_range, 1 MiB at a time.
import { Component, useState, type ReactNode } from "react";
import { useRead } from "../floor/useLoad";
import { Alert, Dialog, Empty } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { layoutMarkdown } from "../components/markdown";
import { fsReadRange } from "../ipc/files";
import { bytesOf, CHUNK, namedSection, OutlineReader, SECTION_LIMIT, subsections, type Heading } from "./taskDocument";

const readRange = fsReadRange;

async function readBytes(threadId: string, root: string, path: string, start: number, len: number): Promise<string> {
  const parts: Uint8Array[] = [];
  let at = start;
  while (at < start + len) {
    const r = await readRange(threadId, root, path, at, Math.min(CHUNK, start + len - at));
    const bytes = bytesOf(r.data);
    if (bytes.length === 0) break;
    parts.push(bytes);
    at += bytes.length;
  }
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    all.set(p, o);
    o += p.length;
  }
  return new TextDecoder().decode(all);
}

async function readOutline(
  threadId: string,
  root: string,
  path: string,
): Promise<{ headings: Heading[]; total: number }> {
  const reader = new OutlineReader();
  let offset = 0;
  let total = 0;
  for (;;) {
    const r = await readRange(threadId, root, path, offset, CHUNK);
    total = r.total;
    const bytes = bytesOf(r.data);
    reader.feed(bytes);
    offset += bytes.length;
    if (bytes.length === 0 || offset >= total) break;
  }
  return { headings: reader.finish(total), total };
}

type View =
  | { kind: "reading" }
  | { kind: "failed"; why: string }
  | { kind: "whole"; source: string }
  | { kind: "index"; headings: Heading[]; warning?: string }
  | { kind: "section"; source: string };

class LayoutGuard extends Component<{ path: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? (
      <Alert tone="error">{text("taskDocument.notMarkdown", { path: this.props.path })}</Alert>
    ) : (
      this.props.children
    );
  }
}

export function TaskDocument({
  threadId,
  root,
  path,
  summary,
  onClose,
}: {
  threadId: string;
  root: string;
  path: string;
  summary: string;
  onClose: () => void;
}) {
  const [outline, setOutline] = useState<{ headings: Heading[]; total: number } | null>(null);
  const [view, setView] = useState<View>({ kind: "reading" });

  const openSection = async (h: Heading, headings: Heading[]) => {
    const size = h.end - h.start;
    if (size > SECTION_LIMIT) {
      setView({
        kind: "index",
        headings: subsections(headings, h),
        warning: text("taskDocument.sectionTooLarge", { title: h.title, bytes: size, limit: SECTION_LIMIT }),
      });
      return;
    }
    setView({ kind: "reading" });
    try {
      setView({ kind: "section", source: await readBytes(threadId, root, path, h.start, size) });
    } catch (e) {
      setView({ kind: "failed", why: errorText(e) });
    }
  };

  // The outline is kept as soon as it is read; a document without headings is then read whole.
  useRead(
    async (signal) => {
      const o = await readOutline(threadId, root, path);
      // Overtaken: the answer is dropped, so nothing is kept or read on.
      if (signal.aborted) return { o, whole: null };
      setOutline(o);
      if (o.headings.length > 0) return { o, whole: null };
      return { o, whole: await readBytes(threadId, root, path, 0, Math.min(o.total, SECTION_LIMIT)) };
    },
    ({ o, whole }) => {
      if (whole !== null) return setView({ kind: "whole", source: whole });
      const named = namedSection(summary);
      const section = named ? o.headings.find((h) => h.number === named) : undefined;
      if (section) void openSection(section, o.headings);
      else setView({ kind: "index", headings: o.headings });
    },
    (e) => setView({ kind: "failed", why: errorText(e) }),
    [threadId, root, path, summary],
  );

  const index = (headings: Heading[]) =>
    headings.length === 0 ? (
      <Empty>{text("taskDocument.noSections")}</Empty>
    ) : (
      <ul className="doc-index" aria-label={text("taskDocument.sections")}>
        {headings.map((h) => (
          <li key={h.start} style={{ paddingLeft: `${Math.max(0, Math.min(h.level, 4) - 1) * 16}px` }}>
            <button
              type="button"
              className="doc-link-button"
              onClick={() => outline && void openSection(h, outline.headings)}
            >
              {h.title}
            </button>
          </li>
        ))}
      </ul>
    );

  return (
    <Dialog title={path} onClose={onClose} resizable>
      <div className="task-document">
        {view.kind === "reading" && <Empty>{text("taskDocument.reading")}</Empty>}
        {view.kind === "failed" && (
          <Alert tone="error" selectable>
            {text("taskDocument.failed", { path, why: view.why })}
          </Alert>
        )}
        {view.kind === "whole" && <LayoutGuard path={path}>{layoutMarkdown(view.source)}</LayoutGuard>}
        {view.kind === "index" && (
          <>
            <h3 className="tk-h3">{text("taskDocument.sections")}</h3>
            {view.warning && <Alert tone="warning">{view.warning}</Alert>}
            {index(view.headings)}
          </>
        )}
        {view.kind === "section" && (
          <>
            <button
              type="button"
              className="doc-link-button"
              onClick={() => outline && setView({ kind: "index", headings: outline.headings })}
            >
              {text("taskDocument.index")}
            </button>
            <LayoutGuard path={path}>{layoutMarkdown(view.source)}</LayoutGuard>
          </>
        )}
      </div>
    </Dialog>
  );
}
