// The merge view of a conflicted file: "Ours" and "Theirs" beside the result, which is the file's
// editor document itself, with the toolbar that resolves its conflict regions one by one or all at once.
import { useEffect, useRef, useState } from "react";
import { EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, lineNumbers } from "@codemirror/view";
import { Alert, Button } from "../../components";
import { useRead } from "../../floor/useLoad";
import { errorText } from "../../ipc";
import { countText, text } from "../../i18n";
import { useStore } from "../../state";
import { scrollTogether } from "../../vcs/diff/scrollSync";
import { statusGroup, vcsState } from "../../vcs/state";
import type { DocumentModel } from "../document";
import { documentManager } from "../manager";
import { slotFor } from "../slots";
import type { ViewerProps } from "../viewers";
import { gitFileAt } from "./api";
import { conflictRegions, neighbourRegion, regionAt, resolvedText, sideMarks, type Resolution } from "./conflicts";
import { relativeTo } from "./markers";
import { endMerge } from "./merges";
import "../../vcs/diff/diff.css";

const RECOUNT_MS = 250;

function paneMarks(marks: { changed: number[]; conflict: number[] }): Extension {
  return EditorView.decorations.of((view) => {
    const doc = view.state.doc;
    const all = [
      ...marks.changed.map((n) => ({ n, cls: "tk-merge-changed" })),
      ...marks.conflict.map((n) => ({ n, cls: "tk-merge-conflict" })),
    ]
      .filter((m) => m.n < doc.lines)
      .sort((a, b) => a.n - b.n);
    return Decoration.set(all.map((m) => Decoration.line({ class: m.cls }).range(doc.line(m.n + 1).from)));
  });
}

function readOnlyPane(parent: HTMLElement, doc: string, marks: Extension): EditorView {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc,
      extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false), lineNumbers(), marks],
    }),
  });
}

// True or false once the window's status covers the file's repository; null before, or where the
// window's Git views are about other repositories.
function useConflicted(root: string, path: string): boolean | null {
  const s = useStore(vcsState);
  const clean = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");
  const folder = clean(root);
  const absolute = `${folder}/${clean(relativeTo(root, path) ?? path)}`;
  const covered =
    s.statusLoaded && !s.loading && s.roots.some((r) => folder === clean(r) || folder.startsWith(`${clean(r)}/`));
  if (!covered) return null;
  return s.status.some((r) => statusGroup(r) === "conflicts" && clean(r.path) === absolute);
}

export function MergeViewer({ threadId, root, path, groupId, tabKey, active }: ViewerProps) {
  const oursHost = useRef<HTMLDivElement>(null);
  const resultHost = useRef<HTMLDivElement>(null);
  const theirsHost = useRef<HTMLDivElement>(null);
  const result = useRef<EditorView | null>(null);
  const [model, setModel] = useState<DocumentModel | null>(null);
  const [sides, setSides] = useState<{ ours: string | null; theirs: string | null; base: string | null } | null>(null);
  const [resultView, setResultView] = useState<EditorView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [left, setLeft] = useState(0);
  // Whether git still counts the file as conflicted, once the status of its repository is read:
  // when it no longer does, the merge view has nothing left to show and the tab shows the file.
  const conflicted = useConflicted(root, path);
  useEffect(() => {
    if (conflicted === false) endMerge(root, path);
  }, [conflicted, root, path]);
  // Whether the tab is shown when its document arrives, not when it was asked for.
  const shown = useRef(active);
  shown.current = active;

  useRead(
    () => {
      const rel = relativeTo(root, path) ?? path;
      return Promise.all([gitFileAt(root, rel, "ours"), gitFileAt(root, rel, "theirs"), gitFileAt(root, rel, "base")]);
    },
    ([o, t, b]) => setSides({ ours: o.text, theirs: t.text, base: b.text }),
    (e) => setError(errorText(e)),
    [root, path],
  );

  useRead(
    () => documentManager(threadId, root).acquire(path),
    (m) => {
      if (!resultHost.current) return;
      const slot = slotFor(threadId, groupId, tabKey, { root, path }, m);
      slot.mount(resultHost.current);
      result.current = slot.editorView();
      setResultView(result.current);
      setModel(m);
      if (shown.current) slot.focus();
      return () => {
        slot.unmount();
        result.current = null;
        setResultView(null);
      };
    },
    (e) => setError(errorText(e)),
    [threadId, root, path, groupId, tabKey],
  );

  // The count follows the text a moment after the last edit.
  useEffect(() => {
    if (!model) return;
    const count = () => setLeft(conflictRegions(model.text()).length);
    count();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = model.textVersion.subscribe(() => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(count, RECOUNT_MS);
    });
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [model]);

  useEffect(() => {
    if (!sides || !oursHost.current || !theirsHost.current) return;
    const ours = sides.ours ?? "";
    const theirs = sides.theirs ?? "";
    const base = sides.base ?? "";
    const views = [
      readOnlyPane(oursHost.current, ours, paneMarks(sideMarks(base, ours, theirs))),
      readOnlyPane(theirsHost.current, theirs, paneMarks(sideMarks(base, theirs, ours))),
    ];
    const stop = scrollTogether(resultView ? [views[0], resultView, views[1]] : views);
    return () => {
      stop();
      views.forEach((v) => v.destroy());
    };
  }, [sides, resultView]);

  const view = () => result.current;

  const step = (forward: boolean) => {
    const v = view();
    if (!v) return;
    const r = neighbourRegion(conflictRegions(v.state.doc), v.state.doc, v.state.selection.main.head, forward);
    if (r) v.dispatch({ selection: { anchor: r.from }, effects: EditorView.scrollIntoView(r.from, { y: "center" }) });
    v.focus();
  };

  // The region at the caret, else the first after it.
  const accept = (how: Resolution) => {
    const v = view();
    if (!v) return;
    const doc = v.state.doc;
    const regions = conflictRegions(doc);
    const head = v.state.selection.main.head;
    const r = regionAt(regions, doc, head) ?? regions.find((x) => x.from >= head) ?? regions[0];
    if (!r) return;
    v.dispatch({ changes: { from: r.from, to: r.to, insert: resolvedText(r, how, doc) }, userEvent: "input.merge" });
    setLeft(conflictRegions(v.state.doc).length);
    v.focus();
  };

  const acceptAll = (how: Resolution) => {
    const v = view();
    if (!v) return;
    const doc = v.state.doc;
    const changes = conflictRegions(doc).map((r) => ({ from: r.from, to: r.to, insert: resolvedText(r, how, doc) }));
    v.dispatch({ changes, userEvent: "input.merge" });
    setLeft(0);
    v.focus();
  };

  const noText = sides !== null && sides.ours === null && sides.theirs === null;
  const none = left === 0;
  return (
    <div className="editor-merge">
      <div className="vcs-diff-toolbar" role="toolbar" aria-label={text("editor.vcs.merge.actions")}>
        <Button size="sm" variant="ghost" disabled={none} onClick={() => step(false)}>
          {text("editor.vcs.merge.previous")}
        </Button>
        <Button size="sm" variant="ghost" disabled={none} onClick={() => step(true)}>
          {text("editor.vcs.merge.next")}
        </Button>
        <Button size="sm" disabled={none} onClick={() => accept("ours")}>
          {text("editor.vcs.merge.acceptOurs")}
        </Button>
        <Button size="sm" disabled={none} onClick={() => accept("theirs")}>
          {text("editor.vcs.merge.acceptTheirs")}
        </Button>
        <Button size="sm" variant="ghost" disabled={none} onClick={() => acceptAll("ours")}>
          {text("editor.vcs.merge.acceptAllOurs")}
        </Button>
        <Button size="sm" variant="ghost" disabled={none} onClick={() => acceptAll("theirs")}>
          {text("editor.vcs.merge.acceptAllTheirs")}
        </Button>
        <span className="vcs-diff-count" aria-live="polite">
          {none ? text("editor.vcs.merge.none") : countText("editor.vcs.merge.left", left, { n: left })}
        </span>
      </div>
      {error && <Alert tone="error">{error}</Alert>}
      {noText && <Alert tone="info">{text("editor.vcs.merge.unavailable")}</Alert>}
      <div className="editor-merge-panes">
        <section aria-label={text("editor.vcs.ours")}>
          <header>{text("editor.vcs.ours")}</header>
          <div className="vcs-diff-body" ref={oursHost} />
        </section>
        <section aria-label={text("editor.vcs.result", { path })}>
          <header>{text("editor.vcs.result", { path })}</header>
          <div className="vcs-diff-body editor-text-host" ref={resultHost} />
        </section>
        <section aria-label={text("editor.vcs.theirs")}>
          <header>{text("editor.vcs.theirs")}</header>
          <div className="vcs-diff-body" ref={theirsHost} />
        </section>
      </div>
    </div>
  );
}
