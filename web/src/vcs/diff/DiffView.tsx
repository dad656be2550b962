// The diff view: two texts side by side (CodeMirror's merge view) or unified in one editor, both
// sides read-only, with its toolbar, and optional gutters on the new side: one box per hunk (the
// commit inclusion) and the annotations of each line.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import {
  getChunks,
  getOriginalDoc,
  goToNextChunk,
  goToPreviousChunk,
  MergeView,
  unifiedMergeView,
  type Chunk,
  type DiffConfig,
} from "@codemirror/merge";
import { Compartment, EditorState, RangeSet, Text, type Extension } from "@codemirror/state";
import { EditorView, gutter, GutterMarker, lineNumbers, ViewPlugin } from "@codemirror/view";
import { scrollTogether } from "./scrollSync";
import { Button, Checkbox, Segmented } from "../../components";
import { countText, text } from "../../i18n";
import type { LineAnnotation } from "./blame";
import { annotationGutter } from "./blameGutter";
import { chunkAt, chunkChange } from "./chunks";
import type { ChangeRange } from "./hunks";
import { diffIgnoringWhitespace } from "./ignoreWhitespace";
import { diffMounted, diffUsed, type DiffHandle } from "./diffActions";
import "./diff.css";

type DiffMode = "split" | "unified";

interface DiffSide {
  text: string;
  label: string;
}

// A box on the first line (0-based, in the new text) of a hunk.
export interface DiffGutterMark {
  line: number;
  label: string;
  checked: boolean;
  onToggle: () => void;
}

interface DiffViewProps {
  left: DiffSide;
  right: DiffSide;
  mode?: DiffMode;
  marks?: readonly DiffGutterMark[];
  // One per line of the new text; null or absent shows no annotation gutter.
  annotations?: readonly LineAnnotation[] | null;
  onAnnotationClick?: (line: number) => void;
  onAnnotationMenu?: (line: number, at: { x: number; y: number }) => void;
  // Given, the toolbar offers "Stage Change" for the change at the caret (or the first one).
  onStage?: (change: ChangeRange) => void;
  // Given, "Go to Code" opens the file at the current difference's first line (0-based, new text).
  onGoToCode?: (line: number) => void;
  // Given, "Revert Difference" hands the change that puts the old text back into the new one
  // (positions in the new text) to the owner of the editable side.
  onRevert?: (change: { from: number; to: number; insert: string }) => void;
  staging?: boolean;
  // More toolbar controls of the view's owner.
  tools?: ReactNode;
}

const SCAN_LIMIT = 500;

// A box reaches its mark's newest toggle through `toggle`, so a box stays the same element while
// its marks are handed again unchanged (a click under way on it is not lost to a rebuild).
class BoxMarker extends GutterMarker {
  constructor(
    readonly mark: DiffGutterMark,
    readonly toggle: () => void,
  ) {
    super();
  }
  eq(other: BoxMarker) {
    return (
      other.mark.checked === this.mark.checked &&
      other.mark.label === this.mark.label &&
      other.mark.line === this.mark.line
    );
  }
  toDOM() {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "vcs-diff-include";
    box.checked = this.mark.checked;
    box.setAttribute("aria-label", this.mark.label);
    box.title = this.mark.label;
    const toggle = this.toggle;
    box.addEventListener("mousedown", (e) => e.stopPropagation());
    box.addEventListener("change", () => toggle());
    return box;
  }
}

function markGutter(marks: readonly DiffGutterMark[], current: () => readonly DiffGutterMark[] | undefined): Extension {
  return gutter({
    class: "vcs-diff-include-gutter",
    markers: (view) => {
      const doc = view.state.doc;
      const ranges = marks
        .map((m, i) => ({ m, i, at: doc.line(Math.min(Math.max(m.line + 1, 1), doc.lines)).from }))
        .sort((a, b) => a.at - b.at);
      const seen = new Set<number>();
      return RangeSet.of(
        ranges
          .filter(({ at }) => !seen.has(at) && seen.add(at))
          .map(({ m, i, at }) => new BoxMarker(m, () => (current()?.[i] ?? m).onToggle()).range(at)),
      );
    },
  });
}

// What the boxes show: marks handed again with the same boxes leave the gutter as it is.
function marksShown(marks: readonly DiffGutterMark[] | undefined): string {
  return (marks ?? []).map((m) => `${m.line}:${m.checked ? 1 : 0}:${m.label}`).join("\n");
}

// CodeMirror hides its whole gutter area from assistive technology; the inclusion boxes and the
// annotations are controls and text of their own, so only the line numbers and change bars stay hidden.
const exposeOwnGutters = ViewPlugin.define((view) => {
  const apply = () => {
    for (const area of Array.from(view.dom.querySelectorAll(".cm-gutters"))) {
      area.removeAttribute("aria-hidden");
      for (const g of Array.from(area.children))
        if (!g.classList.contains("vcs-diff-include-gutter") && !g.classList.contains("vcs-blame-gutter"))
          g.setAttribute("aria-hidden", "true");
    }
  };
  apply();
  return { update: apply };
});

export function DiffView({
  left,
  right,
  mode: initialMode = "split",
  marks,
  annotations,
  onAnnotationClick,
  onAnnotationMenu,
  onStage,
  onGoToCode,
  onRevert,
  staging,
  tools,
}: DiffViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const views = useRef<{ b: EditorView; destroy: () => void } | null>(null);
  const gutters = useRef(new Compartment());
  const [mode, setMode] = useState<DiffMode>(initialMode);
  const [ignoreWhitespace, setIgnoreWhitespace] = useState(false);
  const [highlightWords, setHighlightWords] = useState(true);
  const [collapse, setCollapse] = useState(true);
  const [count, setCount] = useState(0);
  const latest = useRef({ marks, annotations, onAnnotationClick, onAnnotationMenu, onRevert });
  latest.current = { marks, annotations, onAnnotationClick, onAnnotationMenu, onRevert };
  const revertable = onRevert !== undefined;

  const gutterExtension = (): Extension => {
    const l = latest.current;
    return [
      l.annotations ? annotationGutter(l.annotations, l.onAnnotationClick, l.onAnnotationMenu) : [],
      l.marks && l.marks.length > 0 ? markGutter(l.marks, () => latest.current.marks) : [],
      l.annotations || (l.marks && l.marks.length > 0) ? exposeOwnGutters : [],
    ];
  };

  useLayoutEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const diffConfig: DiffConfig = { scanLimit: SCAN_LIMIT };
    if (ignoreWhitespace) diffConfig.override = (a, b) => diffIgnoringWhitespace(a, b, { scanLimit: SCAN_LIMIT });
    const collapseUnchanged = collapse ? { margin: 3, minSize: 6 } : undefined;
    const common: Extension = [
      EditorState.readOnly.of(true),
      EditorView.editable.of(false),
      lineNumbers(),
      EditorState.phrases.of({ "$ unchanged lines": text("editor.vcs.unchangedLines", { n: "$" }) }),
    ];
    let made: { b: EditorView; destroy: () => void; chunks: () => readonly Chunk[] };
    if (mode === "split") {
      // With an editable side, each chunk's "Revert" goes to its owner, as the toolbar's does.
      const reverts = latest.current.onRevert
        ? EditorView.updateListener.of((u) => {
            for (const tr of u.transactions)
              if (tr.isUserEvent("revert"))
                tr.changes.iterChanges((from, to, _fromB, _toB, inserted) =>
                  latest.current.onRevert?.({ from, to, insert: inserted.toString() }),
                );
          })
        : [];
      const merge = new MergeView({
        a: { doc: left.text, extensions: [common] },
        b: { doc: right.text, extensions: [common, reverts, gutters.current.of(gutterExtension())] },
        parent,
        highlightChanges: highlightWords,
        gutter: true,
        collapseUnchanged,
        diffConfig,
        ...(latest.current.onRevert
          ? {
              revertControls: "a-to-b" as const,
              renderRevertControl: () => {
                const b = document.createElement("button");
                b.type = "button";
                b.className = "vcs-diff-revert";
                b.textContent = text("editor.vcs.diff.revert");
                b.title = text("editor.vcs.diff.revertChunk");
                return b;
              },
            }
          : {}),
      });
      // The container scrolls both sides up and down; each side scrolls across on its own.
      const across = scrollTogether([merge.a, merge.b], { vertical: false });
      made = {
        b: merge.b,
        destroy: () => {
          across();
          merge.destroy();
        },
        chunks: () => merge.chunks,
      };
    } else {
      const view = new EditorView({
        parent,
        state: EditorState.create({
          doc: right.text,
          extensions: [
            common,
            unifiedMergeView({
              original: left.text,
              highlightChanges: highlightWords,
              gutter: true,
              mergeControls: false,
              collapseUnchanged,
              diffConfig,
            }),
            gutters.current.of(gutterExtension()),
          ],
        }),
      });
      made = { b: view, destroy: () => view.destroy(), chunks: () => getChunks(view.state)?.chunks ?? [] };
    }
    views.current = made;
    setCount(made.chunks().length);
    return () => {
      made.destroy();
      views.current = null;
    };
    // The gutters follow their props through the compartment below, without a rebuild; the revert
    // controls come and go with an editable side.
  }, [left.text, right.text, mode, ignoreWhitespace, highlightWords, collapse, revertable]);

  const shown = marksShown(marks);
  useEffect(() => {
    views.current?.b.dispatch({ effects: gutters.current.reconfigure(gutterExtension()) });
  }, [shown, annotations]);

  const move = (next: boolean) => {
    const b = views.current?.b;
    if (!b) return;
    (next ? goToNextChunk : goToPreviousChunk)({ state: b.state, dispatch: (tr) => b.dispatch(tr) });
  };

  // The change at the caret (or the first after it) with the old text it was made from.
  const current = () => {
    const b = views.current?.b;
    if (!b) return null;
    const info = getChunks(b.state);
    const chunk = info && chunkAt(info.chunks, b.state.selection.main.head);
    if (!chunk) return null;
    const docA = mode === "unified" ? getOriginalDoc(b.state) : Text.of(left.text.split("\n"));
    return { chunk, docA, docB: b.state.doc };
  };

  const stage = () => {
    const c = current();
    if (c && onStage) onStage(chunkChange(c.chunk, c.docA, c.docB));
  };

  const goToCode = () => {
    const c = current();
    if (c && onGoToCode) onGoToCode(c.docB.lineAt(Math.min(c.chunk.fromB, c.docB.length)).number - 1);
  };

  const revert = () => {
    const c = current();
    if (!c || !onRevert) return;
    const { chunk, docA, docB } = c;
    const to = Math.min(chunk.toB, docB.length);
    onRevert({ from: chunk.fromB, to, insert: docA.sliceString(chunk.fromA, Math.min(chunk.toA, docA.length)) });
  };

  // The keymap's diff actions reach the view used last.
  const acts = useRef({ count, move, goToCode: onGoToCode ? goToCode : undefined });
  acts.current = { count, move, goToCode: onGoToCode ? goToCode : undefined };
  const handle = useRef<DiffHandle>({
    count: () => acts.current.count,
    move: (next) => acts.current.move(next),
    get goToCode() {
      return acts.current.goToCode;
    },
  });
  useEffect(() => diffMounted(handle.current), []);

  return (
    <div className="vcs-diff" onPointerDown={() => diffUsed(handle.current)} onFocus={() => diffUsed(handle.current)}>
      <div className="vcs-diff-toolbar" role="toolbar" aria-label={text("editor.vcs.diff.actions")}>
        <Segmented<DiffMode>
          label={text("editor.vcs.diff.view")}
          value={mode}
          onChange={setMode}
          options={[
            { value: "split", label: text("editor.vcs.diff.sideBySide") },
            { value: "unified", label: text("editor.vcs.diff.unified") },
          ]}
        />
        <Button size="sm" variant="ghost" disabled={count === 0} onClick={() => move(false)}>
          {text("editor.vcs.diff.previous")}
        </Button>
        <Button size="sm" variant="ghost" disabled={count === 0} onClick={() => move(true)}>
          {text("editor.vcs.diff.next")}
        </Button>
        {onGoToCode && (
          <Button size="sm" variant="ghost" disabled={count === 0} onClick={goToCode}>
            {text("editor.vcs.diff.goToCode")}
          </Button>
        )}
        {onRevert && (
          <Button size="sm" variant="ghost" disabled={count === 0} onClick={revert}>
            {text("editor.vcs.diff.revertChunk")}
          </Button>
        )}
        {onStage && (
          <Button size="sm" disabled={count === 0 || staging} busy={staging} onClick={stage}>
            {text("editor.vcs.diff.stageChange")}
          </Button>
        )}
        <Checkbox
          label={text("editor.vcs.diff.ignoreWhitespace")}
          checked={ignoreWhitespace}
          onChange={(e) => setIgnoreWhitespace(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("editor.vcs.diff.highlightWords")}
          checked={highlightWords}
          onChange={(e) => setHighlightWords(e.currentTarget.checked)}
        />
        <Checkbox
          label={text("editor.vcs.diff.collapseUnchanged")}
          checked={collapse}
          onChange={(e) => setCollapse(e.currentTarget.checked)}
        />
        {tools}
        <span className="vcs-diff-count" aria-live="polite">
          {count === 0 ? text("editor.vcs.noChanges") : countText("editor.vcs.diff.count", count, { n: count })}
        </span>
      </div>
      <div className="vcs-diff-labels" data-mode={mode}>
        <span>{left.label}</span>
        <span>{right.label}</span>
      </div>
      <div className="vcs-diff-body" ref={host} data-mode={mode} />
    </div>
  );
}
