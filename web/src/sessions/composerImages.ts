// The images attached to a composer's reply: picked from a file chooser, pasted with the files the
// clipboard names, or dropped on the window inside the composer; each with a preview when one
// can be read.
import { useEffect, useRef, useState, type ClipboardEvent, type RefObject } from "react";
import { logged, showFailure, showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { clipboardFiles, fsReadDataUrl } from "../ipc/files";
import { pickFilePath } from "../ipc/pickers";
import type { ThreadRecord } from "../threads/rail";
import { onFileDrop } from "./api";
import { IMAGE_EXTENSIONS, isImagePath } from "./composerLogic";
import { rootsOf } from "./composerRoots";

interface Attached {
  path: string;
  preview: string | null;
}

export function useAttachedImages(thread: ThreadRecord, box: RefObject<HTMLDivElement | null>) {
  const [images, setImages] = useState<Attached[]>([]);
  const attach = (path: string, preview: string | null) =>
    setImages((now) => (now.some((i) => i.path === path) ? now : [...now, { path, preview }]));

  const previewOf = async (path: string): Promise<string | null> => {
    const root = rootsOf(thread)
      .map((r) => r.worktree || r.repo)
      .find((r) => path.startsWith(`${r}/`));
    if (!root) return null;
    return fsReadDataUrl(thread.id, root, path.slice(root.length + 1)).catch(logged(`no preview of ${path}`, null));
  };

  const pickImage = async () => {
    try {
      const path = await pickFilePath(text("session.composer.attach"), IMAGE_EXTENSIONS);
      if (!path) return;
      if (!isImagePath(path)) return showMessage(text("session.composer.notAnImage"));
      attach(path, await previewOf(path));
    } catch (e) {
      showFailure(e);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const items = [...e.clipboardData.items];
    const hasImage = items.some(
      (i) => i.kind === "file" && ["image/png", "image/jpeg", "image/gif", "image/webp"].includes(i.type),
    );
    const types = [...e.clipboardData.types];
    if (!hasImage || (types.includes("text/plain") && !types.includes("text/uri-list"))) return;
    e.preventDefault();
    const blobs = items.filter((i) => i.kind === "file").map((i) => i.getAsFile());
    clipboardFiles().then(
      (paths) => {
        const found = (Array.isArray(paths) ? paths : []).filter(isImagePath);
        if (found.length === 0) return showMessage(text("session.composer.pastedWithoutFile"));
        found.forEach((p, i) => {
          const blob = blobs[i];
          attach(p, blob ? URL.createObjectURL(blob) : null);
        });
      },
      (err) => showFailure(err),
    );
  };

  // Image files dropped on the window inside the composer are attached.
  const attachDropped = useRef<(paths: string[]) => void>(() => {});
  attachDropped.current = (paths) => paths.forEach((p) => void previewOf(p).then((v) => attach(p, v)));
  useEffect(
    () =>
      onFileDrop((paths, at) => {
        const r = box.current?.getBoundingClientRect();
        if (!r || !at || at.x < r.left || at.x > r.right || at.y < r.top || at.y > r.bottom) return;
        attachDropped.current(paths.filter(isImagePath));
      }),
    [box],
  );
  return { images, setImages, pickImage, onPaste };
}
