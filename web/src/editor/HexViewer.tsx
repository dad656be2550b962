// The hex viewer: 16 bytes a row, read in 16 KiB chunks as rows come into view; the bar says what
// the file is and where the selected byte lies, with "Open as Text" for large text files.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { errorText } from "../ipc";
import { text } from "../i18n";
import { fsReadRange } from "../ipc/files";
import { OpenAsText } from "./OpenAsText";
import {
  decodeBase64,
  HEX_CHUNK,
  HEX_MAX_PX,
  HEX_ROW,
  HEX_ROW_PX,
  hexRow,
  offsetDigits,
  sizeText,
  TOO_LARGE_BYTES,
  type ViewerProps,
} from "./viewers";

const OVERSCAN = 8;

export function HexViewer({ threadId, root, path, probe, groupId }: ViewerProps) {
  const [total, setTotal] = useState<number | null>(probe?.size ?? null);
  const [chunks, setChunks] = useState<Map<number, Uint8Array>>(new Map());
  const [error, setError] = useState<string | null>(null);
  const [scroll, setScroll] = useState(0);
  const [height, setHeight] = useState(400);
  const [selected, setSelected] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const loading = useRef(new Set<number>());

  const rows = total === null ? 0 : Math.ceil(total / HEX_ROW);
  const fullPx = rows * HEX_ROW_PX;
  const scrollPx = Math.min(fullPx, HEX_MAX_PX);
  // Beyond the cap the scroll position maps onto rows proportionally.
  const firstRow =
    fullPx <= HEX_MAX_PX
      ? Math.floor(scroll / HEX_ROW_PX)
      : Math.floor((scroll / Math.max(1, scrollPx - height)) * Math.max(0, rows - height / HEX_ROW_PX));
  const visible = Math.ceil(height / HEX_ROW_PX);
  const from = Math.max(0, firstRow - OVERSCAN);
  const to = Math.min(rows, firstRow + visible + OVERSCAN);

  useEffect(() => {
    setChunks(new Map());
    loading.current.clear();
    setError(null);
  }, [threadId, root, path]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight || 400));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // The chunks the shown rows need (the first read tells the size when no probe did).
  useEffect(() => {
    const needed = new Set<number>();
    if (total === null) needed.add(0);
    else for (let r = from; r < to; r++) needed.add(Math.floor((r * HEX_ROW) / HEX_CHUNK));
    for (const c of needed) {
      if (chunks.has(c) || loading.current.has(c)) continue;
      loading.current.add(c);
      fsReadRange(threadId, root, path, c * HEX_CHUNK, HEX_CHUNK).then(
        (answer) => {
          setTotal(answer.total);
          setChunks((m) => new Map(m).set(c, decodeBase64(answer.data)));
        },
        (e: unknown) => setError(text("editor.viewers.hex.error", { path, reason: errorText(e) })),
      );
    }
  }, [from, to, total, chunks, threadId, root, path]);

  const byteAt = (offset: number): number | undefined => {
    const chunk = chunks.get(Math.floor(offset / HEX_CHUNK));
    return chunk?.[offset % HEX_CHUNK];
  };

  const digits = offsetDigits(total ?? 0);
  const shown = useMemo(() => {
    const out: { row: number; offset: string; hex: string; text: string }[] = [];
    for (let r = from; r < to; r++) {
      const start = r * HEX_ROW;
      const chunk = chunks.get(Math.floor(start / HEX_CHUNK));
      if (!chunk) continue;
      const at = start % HEX_CHUNK;
      out.push({ row: r, ...hexRow(chunk.subarray(at, at + HEX_ROW), start, digits) });
    }
    return out;
  }, [from, to, chunks, digits]);

  const size = total ?? 0;
  const binary = probe ? probe.binary : false;
  const large = probe ? !probe.binary : size > TOO_LARGE_BYTES;
  const value = byteAt(selected);
  const position =
    value === undefined
      ? text("editor.viewers.hex.position", { hex: selected.toString(16), decimal: selected })
      : text("editor.viewers.hex.positionValue", {
          hex: selected.toString(16),
          decimal: selected,
          valueHex: value.toString(16).padStart(2, "0"),
          valueDecimal: value,
        });

  const move = (e: KeyboardEvent) => {
    if (size === 0) return;
    const page = visible * HEX_ROW;
    const rowStart = selected - (selected % HEX_ROW);
    const steps: Record<string, number> = {
      ArrowLeft: selected - 1,
      ArrowRight: selected + 1,
      ArrowUp: selected - HEX_ROW,
      ArrowDown: selected + HEX_ROW,
      PageUp: selected - page,
      PageDown: selected + page,
      Home: e.ctrlKey || e.metaKey ? 0 : rowStart,
      End: e.ctrlKey || e.metaKey ? size - 1 : Math.min(size - 1, rowStart + HEX_ROW - 1),
    };
    if (!(e.key in steps)) return;
    e.preventDefault();
    const next = Math.max(0, Math.min(size - 1, steps[e.key]));
    setSelected(next);
    const row = Math.floor(next / HEX_ROW);
    const el = box.current;
    if (el && fullPx <= HEX_MAX_PX) {
      if (row * HEX_ROW_PX < el.scrollTop) el.scrollTop = row * HEX_ROW_PX;
      else if ((row + 1) * HEX_ROW_PX > el.scrollTop + el.clientHeight)
        el.scrollTop = (row + 1) * HEX_ROW_PX - el.clientHeight;
    }
  };

  return (
    <div className="editor-hex">
      <div className="editor-hex-bar" role="status" aria-label={text("editor.viewers.hex.bar")}>
        <span>
          {text(binary || !large ? "editor.viewers.hex.binary" : "editor.viewers.hex.large", { size: sizeText(size) })}
        </span>
        <span>{position}</span>
        {large && !binary && <OpenAsText threadId={threadId} root={root} path={path} groupId={groupId} />}
      </div>
      {error ? (
        <div className="editor-viewer-message">{error}</div>
      ) : total === 0 ? (
        <div className="editor-viewer-message">{text("editor.viewers.hex.empty")}</div>
      ) : total === null ? (
        <div className="editor-viewer-message">{text("editor.viewers.hex.loading")}</div>
      ) : (
        <div
          className="editor-hex-rows"
          ref={box}
          tabIndex={0}
          role="grid"
          aria-label={text("editor.viewers.hex.label", { path })}
          onScroll={(e) => setScroll(e.currentTarget.scrollTop)}
          onKeyDown={move}
        >
          <div style={{ height: scrollPx, position: "relative" }}>
            {shown.map((r) => {
              const top = fullPx <= HEX_MAX_PX ? r.row * HEX_ROW_PX : scroll + (r.row - firstRow) * HEX_ROW_PX;
              const inRow = Math.floor(selected / HEX_ROW) === r.row;
              return (
                <div key={r.row} role="row" className="editor-hex-row" style={{ top, height: HEX_ROW_PX }}>
                  <span className="editor-hex-offset">{r.offset}</span>
                  <span className="editor-hex-bytes" data-selected={inRow ? selected % HEX_ROW : undefined}>
                    {r.hex}
                  </span>
                  <span className="editor-hex-chars">{r.text}</span>
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
