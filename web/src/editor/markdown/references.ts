// What the Markdown preview does with a reference (link or image), the layouts kept per file, and the
import { logFailure } from "../../floor/notifications";

// names and places of pasted images. Pure.

type LinkTarget =
  | { kind: "anchor"; anchor: string }
  // Only these leave the program; any other scheme is shown as text.
  | { kind: "external"; url: string }
  | { kind: "refused" }
  | { kind: "file"; path: string; line: number | null; anchor: string | null };

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const OUTSIDE = new Set(["http:", "https:", "mailto:"]);

// `path` relative to a root, "/"-separated, with `.` and `..` resolved; null when it leaves the root.
/** @testOnly */
export function resolveInRoot(folder: string, ref: string): string | null {
  const parts = ref.startsWith("/") ? [] : folder.split("/").filter(Boolean);
  for (const seg of ref.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(seg);
  }
  return parts.join("/");
}

// A path under `root` as "/"-separated names relative to it; null outside it.
export function insideRoot(root: string, path: string): string | null {
  if (!path.startsWith("/")) return path;
  const r = root.replace(/\/+$/, "");
  return path.startsWith(`${r}/`) ? path.slice(r.length + 1) : null;
}

function folderOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

function decode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// A click on `href` in the preview of the document at `docPath` (relative to its root).
export function linkTarget(href: string, docPath: string): LinkTarget {
  const h = href.trim();
  if (h.startsWith("#")) return { kind: "anchor", anchor: decode(h.slice(1)) };
  if (h.startsWith("//")) return { kind: "refused" };
  const scheme = SCHEME.exec(h)?.[0].toLowerCase();
  if (scheme) return OUTSIDE.has(scheme) ? { kind: "external", url: h } : { kind: "refused" };
  const hash = h.indexOf("#");
  const pathPart = (hash < 0 ? h : h.slice(0, hash)).split("?")[0];
  const fragment = hash < 0 ? null : decode(h.slice(hash + 1));
  const path = pathPart ? resolveInRoot(folderOf(docPath), decode(pathPart)) : docPath;
  if (path === null) return { kind: "refused" };
  const line = fragment ? /^L(\d+)(?:C\d+)?(?:-L?\d+(?:C\d+)?)?$/.exec(fragment) : null;
  return {
    kind: "file",
    path,
    line: line ? Number(line[1]) : null,
    anchor: fragment && !line ? fragment : null,
  };
}

type ImageSource = { kind: "data"; url: string } | { kind: "none" } | { kind: "file"; path: string };

export function imageSource(ref: string, docPath: string): ImageSource {
  const r = ref.trim();
  if (/^data:image\//i.test(r)) return { kind: "data", url: r };
  if (r.startsWith("//") || SCHEME.test(r)) return { kind: "none" };
  const cut = r.split(/[?#]/)[0];
  const path = resolveInRoot(folderOf(docPath), decode(cut));
  return path === null || path === "" ? { kind: "none" } : { kind: "file", path };
}

const MARKDOWN_EXTENSIONS = ["md", "markdown", "mdown", "mkd", "mkdn", "mdwn", "mdx", "ronn", "workbook"];

export function isMarkdown(path: string): boolean {
  const dot = path.lastIndexOf(".");
  return dot >= 0 && MARKDOWN_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

export type Layout = "editor" | "split" | "preview";

export const MARKDOWN_VIEWER_KEY = "tarnwick.viewers.markdown";

interface ViewerSettings {
  general: Layout;
  files: Record<string, Layout>;
  live: boolean;
  chessboard?: unknown;
}

const isLayout = (x: unknown): x is Layout => x === "editor" || x === "split" || x === "preview";

export function readViewerSettings(raw: string | null): ViewerSettings {
  let r: Record<string, unknown> = {};
  try {
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (parsed && typeof parsed === "object") r = parsed as Record<string, unknown>;
  } catch (error) {
    // The defaults.
    logFailure("the stored viewer settings could not be read", error);
  }
  const files: Record<string, Layout> = {};
  if (r.files && typeof r.files === "object")
    for (const [k, v] of Object.entries(r.files as Record<string, unknown>).slice(0, 5000))
      if (isLayout(v)) files[k] = v;
  return {
    general: isLayout(r.general) ? r.general : "split",
    files,
    live: typeof r.live === "boolean" ? r.live : false,
    ...(r.chessboard !== undefined ? { chessboard: r.chessboard } : {}),
  };
}

const pad = (n: number) => String(n).padStart(2, "0");

// "image-{timestamp}" and the like: the characters Windows names refuse, and controls, become "-".
export function pastedImageName(pattern: string, mime: string, now: Date): string {
  const stamp = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}-${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`;
  const base = pattern.replace(/\{timestamp\}/g, stamp).replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, "-");
  const sub = /^image\/([^;]+)/.exec(mime)?.[1]?.toLowerCase();
  const ext =
    sub === "jpeg"
      ? "jpg"
      : sub === "svg+xml"
        ? "svg"
        : sub === "x-icon"
          ? "ico"
          : sub && /^[a-z0-9]+$/.test(sub)
            ? sub
            : "png";
  return `${base}.${ext}`;
}

export const IMAGE_LIMIT = 16 * 1024 * 1024;

type ImageFolder = { ok: true; folder: string } | { ok: false; reason: "folderRelative" | "outside" };

// The folder pasted images go to, relative to the root; a folder that leaves the root is refused here,
// before anything is written.
export function imageFolder(setting: string, docPath: string): ImageFolder {
  const s = setting.trim() || "assets";
  if (s.startsWith("/") || /^[A-Za-z]:[\\/]/.test(s) || s.startsWith("\\"))
    return { ok: false, reason: "folderRelative" };
  const folder = resolveInRoot(folderOf(docPath), s.replace(/\\/g, "/"));
  return folder === null ? { ok: false, reason: "outside" } : { ok: true, folder };
}

// The link text for an image saved at `imagePath`, relative to the document, each segment encoded.
export function imageLink(imagePath: string, docPath: string): string {
  return `!${fileLink(imagePath, docPath)}`;
}

// A link to a saved file that is not an image, the same way: empty text, the path from the document.
export function fileLink(filePath: string, docPath: string): string {
  const from = folderOf(docPath).split("/").filter(Boolean);
  const to = filePath.split("/").filter(Boolean);
  let same = 0;
  while (same < from.length && same < to.length - 1 && from[same] === to[same]) same++;
  const rel = [...from.slice(same).map(() => ".."), ...to.slice(same)].map(encodeURIComponent).join("/");
  return `[](${rel})`;
}

// The viewers shown; the one that holds the focus takes the layout actions. Asked when a key comes,
// so a focus given back without a focus event the viewer saw still counts. Here rather than with the
// viewer, whose script comes with the first one shown.
export interface ShownViewer {
  root: () => HTMLElement | null;
  choose(layout: Layout): void;
}
export const shownViewers = new Set<ShownViewer>();

function focusedViewer(): ShownViewer | null {
  const at = document.activeElement;
  if (!at) return null;
  for (const v of shownViewers) if (v.root()?.contains(at)) return v;
  return null;
}

export function hasFocusedMarkdownViewer(): boolean {
  return focusedViewer() !== null;
}

export function chooseMarkdownLayout(layout: Layout): void {
  focusedViewer()?.choose(layout);
}
