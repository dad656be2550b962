// The image viewer: the file as a data URL, zoomed in steps, fitted at first but never above 100%,
// on a chessboard that is remembered; it reloads when the file changes on disk.
import { useEffect, useRef, useState } from "react";
import { Button } from "../components";
import { errorText } from "../ipc";
import { text } from "../i18n";
import { browserStorage } from "../state";
import { fsReadDataUrl, onFsChanged } from "./api";
import { OpenAsText } from "./OpenAsText";
import { fitZoom, sizeText, zoomStep, type ViewerProps } from "./viewers";

const VIEWERS_KEY = "tarnwick.viewers.markdown";

function storedViewers(): Record<string, unknown> {
  try {
    const raw = browserStorage()?.getItem(VIEWERS_KEY);
    const v: unknown = raw ? JSON.parse(raw) : {};
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function chessboardStored(): boolean {
  const v = storedViewers().chessboard;
  return typeof v === "boolean" ? v : true;
}

function storeChessboard(on: boolean): void {
  try {
    browserStorage()?.setItem(VIEWERS_KEY, JSON.stringify({ ...storedViewers(), chessboard: on }));
  } catch {
    // A full or missing storage only forgets the choice.
  }
}

export function ImageViewer({ threadId, root, path, probe, groupId }: ViewerProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [zoom, setZoom] = useState<number | null>(null);
  const [chessboard, setChessboard] = useState(chessboardStored);
  const [reload, setReload] = useState(0);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let gone = false;
    fsReadDataUrl(threadId, root, path).then(
      (u) => !gone && (u ? setUrl(u) : setError(text("editor.viewers.image.error", { path, reason: "" }))),
      (e: unknown) => !gone && setError(text("editor.viewers.image.error", { path, reason: errorText(e) })),
    );
    return () => {
      gone = true;
    };
  }, [threadId, root, path, reload]);

  useEffect(() => {
    const full = `${root.replace(/\/+$/, "")}/${path}`;
    return onFsChanged((e) => {
      if (e.threadId !== threadId) return;
      if ([...(e.modified ?? []), ...(e.created ?? [])].some((p) => p === full)) setReload((n) => n + 1);
    });
  }, [threadId, root, path]);

  const onLoad = (img: HTMLImageElement) => {
    const n = { w: img.naturalWidth, h: img.naturalHeight };
    setNatural(n);
    if (zoom === null) setZoom(fitZoom(n.w, n.h, box.current?.clientWidth ?? 0, box.current?.clientHeight ?? 0));
  };

  if (error)
    return (
      <div className="editor-viewer-message">
        {error} <OpenAsText threadId={threadId} root={root} path={path} groupId={groupId} />
      </div>
    );
  const z = zoom ?? 1;
  return (
    <div className="editor-image">
      <div className="editor-image-toolbar" role="toolbar" aria-label={text("editor.viewers.image.toolbar")}>
        <Button size="sm" variant="ghost" onClick={() => setZoom(zoomStep(z, true))}>
          {text("editor.viewers.image.zoomIn")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setZoom(zoomStep(z, false))}>
          {text("editor.viewers.image.zoomOut")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setZoom(1)}>
          {text("editor.viewers.image.actualSize")}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          onClick={() =>
            natural &&
            setZoom(fitZoom(natural.w, natural.h, box.current?.clientWidth ?? 0, box.current?.clientHeight ?? 0))
          }
        >
          {text("editor.viewers.image.fit")}
        </Button>
        <label className="editor-image-check">
          <input
            type="checkbox"
            checked={chessboard}
            onChange={(e) => {
              setChessboard(e.target.checked);
              storeChessboard(e.target.checked);
            }}
          />
          {text("editor.viewers.image.chessboard")}
        </label>
        {natural && (
          <span className="editor-image-info">
            {text("editor.viewers.image.info", {
              width: natural.w,
              height: natural.h,
              size: probe ? sizeText(probe.size) : "",
              zoom: `${Math.round(z * 100)}%`,
            })}
          </span>
        )}
      </div>
      <div className={chessboard ? "editor-image-box editor-image-chess" : "editor-image-box"} ref={box}>
        {!url ? (
          <div className="editor-viewer-message">{text("editor.viewers.image.loading")}</div>
        ) : (
          <img
            src={url}
            alt={path}
            onLoad={(e) => onLoad(e.currentTarget)}
            style={{
              width: natural ? natural.w * z : undefined,
              height: natural ? natural.h * z : undefined,
              imageRendering: z >= 4 ? "pixelated" : "auto",
            }}
          />
        )}
      </div>
    </div>
  );
}
