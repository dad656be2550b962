// The image viewer: the file as a data URL, zoomed in steps, fitted at first but never above 100%,
// on a chessboard that is remembered; it reloads when the file changes on disk. Its five actions act
// on the viewer that has the focus, and the viewer runs them itself when a key bound to one is pressed.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../components";
import { invokeAction } from "../floor/actions";
import { useRead } from "../floor/useLoad";
import { errorText } from "../ipc";
import { text } from "../i18n";
import { fsReadDataUrl } from "../ipc/files";
import { chordsOfAction, currentKeymap, strokeOfEvent } from "../keymap/api";
import { browserStorage } from "../state";
import { onFsChanged } from "./api";
import { OpenAsText } from "./OpenAsText";
import { fitZoom, sizeText, zoomStep, type ViewerProps } from "./viewers";
import { logFailure } from "../floor/notifications";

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
  } catch (error) {
    // A full or missing storage only forgets the choice.
    logFailure("the chessboard choice could not be stored", error);
  }
}

export const IMAGE_ACTIONS = [
  "ImageZoomIn",
  "ImageZoomOut",
  "ImageActualSize",
  "ImageFitZoomToWindow",
  "ImageToggleChessboard",
] as const;
type ImageAction = (typeof IMAGE_ACTIONS)[number];

let focusedImage: { run(action: ImageAction): void } | null = null;

export function hasFocusedImageViewer(): boolean {
  return focusedImage !== null;
}

export function runImageAction(action: ImageAction): void {
  focusedImage?.run(action);
}

// The image action a pressed key is bound to in the keymap in force, if any.
function boundImageAction(e: KeyboardEvent): ImageAction | null {
  const stroke = strokeOfEvent(e.nativeEvent);
  if (!stroke) return null;
  const keymap = currentKeymap.get();
  return IMAGE_ACTIONS.find((id) => chordsOfAction(keymap, id).includes(stroke)) ?? null;
}

export function ImageViewer({ threadId, root, path, probe, groupId }: ViewerProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [zoom, setZoom] = useState<number | null>(null);
  const [chessboard, setChessboard] = useState(chessboardStored);
  const [reload, setReload] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const self = useRef<{ run(action: ImageAction): void }>({ run: () => {} });
  useEffect(
    () => () => {
      if (focusedImage === self.current) focusedImage = null;
    },
    [],
  );

  useRead(
    () => fsReadDataUrl(threadId, root, path),
    (u) => (u ? setUrl(u) : setError(text("editor.viewers.image.error", { path, reason: "" }))),
    (e) => setError(text("editor.viewers.image.error", { path, reason: errorText(e) })),
    [threadId, root, path, reload],
  );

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
  const fit = () =>
    natural && setZoom(fitZoom(natural.w, natural.h, box.current?.clientWidth ?? 0, box.current?.clientHeight ?? 0));
  const showChessboard = (on: boolean) => {
    setChessboard(on);
    storeChessboard(on);
  };
  const run = (action: ImageAction) => {
    if (action === "ImageZoomIn") setZoom(zoomStep(z, true));
    else if (action === "ImageZoomOut") setZoom(zoomStep(z, false));
    else if (action === "ImageActualSize") setZoom(1);
    else if (action === "ImageFitZoomToWindow") fit();
    else showChessboard(!chessboard);
  };
  // The focused viewer's actions see this render's zoom.
  self.current.run = run;
  const onKeyDown = (e: KeyboardEvent) => {
    const action = boundImageAction(e);
    if (!action || !invokeAction(action, { via: "keymap", context: { editorFocus: false } }).ran) return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <div
      className="editor-image"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onFocusCapture={() => (focusedImage = self.current)}
      onBlurCapture={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) focusedImage = null;
      }}
    >
      <div className="editor-image-toolbar" role="toolbar" aria-label={text("editor.viewers.image.toolbar")}>
        <Button size="sm" variant="ghost" onClick={() => run("ImageZoomIn")}>
          {text("editor.viewers.image.zoomIn")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => run("ImageZoomOut")}>
          {text("editor.viewers.image.zoomOut")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => run("ImageActualSize")}>
          {text("editor.viewers.image.actualSize")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => run("ImageFitZoomToWindow")}>
          {text("editor.viewers.image.fit")}
        </Button>
        <label className="editor-image-check">
          <input type="checkbox" checked={chessboard} onChange={(e) => showChessboard(e.target.checked)} />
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
