// Markdown files: the text editor beside a preview that follows typing, with its layout kept per
// file, links that open files, anchors or (http, https and mailto only) the outside browser, images
// read through the back end, mermaid diagrams, and images pasted into the text saved next to it.
import DOMPurify from "dompurify";
import { createElement, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { renderMarkdown, slugOf } from "../../components/markdown";
import { orAbsent } from "../../floor/drops";
import { logFailure, reportFailure } from "../../floor/notifications";
import { useRead } from "../../floor/useLoad";
import { text } from "../../i18n";
import { clipboardFiles, fsCreateFileBytes, fsReadDataUrl } from "../../ipc/files";
import { editorSettingsGet } from "../../settings/api";
import { Store, useStore } from "../../state";
import { onFsChanged, openExternal } from "../api";
import { filePasteText } from "../edit/filePaste";
import { openInEditor } from "../area";
import type { DocumentModel } from "../document";
import type { EditorSlot } from "../slot";
import { documentManager } from "../manager";
import { settingIn } from "../prefs";
import { TextViewer } from "../TextViewer";
import type { ViewerProps } from "../viewers";
import { EditorView } from "@codemirror/view";
import { HighlightedCode } from "./code";
import { markdownLive } from "./live";
import { drawDiagram, followPageTheme, pageTheme } from "./diagrams";
import {
  fileLink,
  IMAGE_LIMIT,
  imageFolder,
  imageLink,
  imageSource,
  insideRoot,
  linkTarget,
  MARKDOWN_VIEWER_KEY,
  pastedImageName,
  readViewerSettings,
  shownViewers,
  type Layout,
  type ShownViewer,
} from "./references";

const isImageFile = (f: File) => f.type.startsWith("image/");

function loadSettings() {
  try {
    return readViewerSettings(localStorage.getItem(MARKDOWN_VIEWER_KEY));
  } catch {
    return readViewerSettings(null);
  }
}

function saveLive(live: boolean): void {
  const s = loadSettings();
  s.live = live;
  try {
    localStorage.setItem(MARKDOWN_VIEWER_KEY, JSON.stringify(s));
  } catch (e) {
    logFailure("the Markdown layout could not be kept", e);
  }
}

function saveLayout(fileKey: string, layout: Layout): void {
  const s = loadSettings();
  s.general = layout;
  s.files[fileKey] = layout;
  try {
    localStorage.setItem(MARKDOWN_VIEWER_KEY, JSON.stringify(s));
  } catch (e) {
    logFailure("the Markdown layout could not be kept", e);
  }
}

// Raw HTML passes DOMPurify (HTML profile, no styles, forms or sources) and comes back as elements.
// (The profile has no script, iframe, object or embed to begin with.)
const FORBID_TAGS = ["style", "form", "button", "select", "textarea"];
const FORBID_ATTR = ["src", "srcset", "poster", "background", "style", "action", "formaction", "form", "method"];
const ALLOWED_ATTRS = new Set([
  "href",
  "title",
  "alt",
  "id",
  "class",
  "colspan",
  "rowspan",
  "align",
  "width",
  "height",
  "data-tk-src",
  "open",
]);

function sanitizedFragment(html: string): DocumentFragment {
  DOMPurify.addHook("uponSanitizeElement", (node) => {
    if (node instanceof Element && node.tagName === "IMG" && node.hasAttribute("src")) {
      node.setAttribute("data-tk-src", node.getAttribute("src") ?? "");
      node.removeAttribute("src");
    }
  });
  try {
    return DOMPurify.sanitize(html, {
      USE_PROFILES: { html: true },
      FORBID_TAGS,
      FORBID_ATTR,
      RETURN_DOM_FRAGMENT: true,
    }) as DocumentFragment;
  } finally {
    DOMPurify.removeHook("uponSanitizeElement");
  }
}

interface Hooks {
  image(src: string, alt: string, title: string | null, key: string): ReactNode;
  link(href: string, title: string | null, children: ReactNode[], key: string): ReactNode;
}

function toReact(node: Node, key: string, hooks: Hooks): ReactNode {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent;
  if (!(node instanceof Element)) return null;
  const tag = node.tagName.toLowerCase();
  const kids = [...node.childNodes].map((c, i) => toReact(c, `${key}.${i}`, hooks));
  if (tag === "img")
    return hooks.image(
      node.getAttribute("data-tk-src") ?? "",
      node.getAttribute("alt") ?? "",
      node.getAttribute("title"),
      key,
    );
  if (tag === "a") return hooks.link(node.getAttribute("href") ?? "", node.getAttribute("title"), kids, key);
  const props: Record<string, unknown> = { key };
  for (const a of [...node.attributes]) {
    if (!ALLOWED_ATTRS.has(a.name)) continue;
    props[
      a.name === "class" ? "className" : a.name === "colspan" ? "colSpan" : a.name === "rowspan" ? "rowSpan" : a.name
    ] = a.value;
  }
  return createElement(tag, props, ...(kids.length ? kids : []));
}

function Image({
  src,
  alt,
  title,
  load,
}: {
  src: string;
  alt: string;
  title: string | null;
  load: (ref: string) => Promise<string | null>;
}) {
  const [url, setUrl] = useState<string | null>(null);
  // The loader tells of a failure itself and answers null.
  useRead(
    () => load(src),
    setUrl,
    () => {},
    [src, load],
  );
  return <img data-tk-src={src} alt={alt} title={title ?? undefined} src={url ?? undefined} />;
}

function Mermaid({ source }: { source: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [theme, setTheme] = useState(pageTheme);
  useEffect(() => followPageTheme(setTheme), []);
  useRead(
    () => {
      const el = box.current;
      if (!el) return null;
      el.textContent = source;
      return drawDiagram(source).then((svg) => ({ el, svg }));
    },
    // Mermaid's drawing is markup; it went through DOMPurify's SVG profile in drawDiagram.
    ({ el, svg }) => el.replaceChildren(svg),
    (e) => {
      if (box.current) box.current.textContent = source;
      reportFailure(text("editor.viewers.markdown.diagramFailed"), e);
    },
    [source, theme],
  );
  return <div ref={box} className="mermaid" data-tk-diagram="" data-tk-theme={theme} />;
}

function useModel(threadId: string, root: string, path: string): DocumentModel | null {
  const [model, setModel] = useState<DocumentModel | null>(null);
  useRead(
    () =>
      documentManager(threadId, root)
        .acquire(path)
        .catch((e: unknown) => {
          // Told even when a newer read has begun: this document could not be read.
          logFailure(`${path} could not be read for its preview`, e);
          throw e;
        }),
    setModel,
    () => {},
    [threadId, root, path],
  );
  return model;
}

// The text, once typing pauses.
function useDeferredText(model: DocumentModel | null): string {
  const version = useStore(model?.textVersion ?? NO_VERSION);
  const [value, setValue] = useState(() => model?.text().toString() ?? "");
  useEffect(() => {
    if (!model) return;
    const t = setTimeout(() => setValue(model.text().toString()), 120);
    return () => clearTimeout(t);
  }, [model, version]);
  return value;
}

const NO_VERSION = new Store(0);

// Anchors asked for by links from other files, by thread, root and path, until their preview has it.
const pendingAnchors = new Map<string, string>();

// The element whose id is the anchor or its slug.
function anchorElement(box: HTMLElement | null, anchor: string): HTMLElement | null {
  return (
    box?.querySelector<HTMLElement>(`[id="${CSS.escape(anchor)}"]`) ??
    box?.querySelector<HTMLElement>(`[id="${CSS.escape(slugOf(anchor))}"]`) ??
    null
  );
}

// Scrolls the preview to the anchor's element; where the preview follows the editor, the editor's top
// line goes to the element's source line first, so the preview stays there. Whether it could.
function goToAnchor(box: HTMLElement | null, anchor: string, follow: EditorView | null | false): boolean {
  const el = anchorElement(box, anchor);
  if (!el || follow === null) return false;
  const line = Number(el.closest<HTMLElement>("[data-tk-line]")?.dataset.tkLine);
  if (follow && line > 0) {
    const at = follow.state.doc.line(Math.min(line, follow.state.doc.lines)).from;
    follow.dispatch({ effects: EditorView.scrollIntoView(at, { y: "start" }) });
  }
  el.scrollIntoView({ block: "start" });
  return true;
}

// The font zoom of the document's editor, in pixels added to its size (its `data-zoom`), followed as
// it changes and as the editor's view comes and goes with its slot.
function useEditorZoom(model: DocumentModel | null): number {
  const [zoom, setZoom] = useState(0);
  useEffect(() => {
    if (!model) return;
    let dom: HTMLElement | null = null;
    const read = () => setZoom(Number(dom?.getAttribute("data-zoom") ?? 0) || 0);
    const watch = new MutationObserver(read);
    const attach = () => {
      const next = (model.primary() as EditorSlot | null)?.editorView()?.dom ?? null;
      if (next === dom) return;
      watch.disconnect();
      dom = next;
      if (dom) watch.observe(dom, { attributes: true, attributeFilter: ["data-zoom"] });
      read();
    };
    attach();
    const timer = setInterval(attach, 500);
    return () => {
      clearInterval(timer);
      watch.disconnect();
    };
  }, [model]);
  return zoom;
}

function MarkdownPreview({
  threadId,
  root,
  path: given,
  model,
  follow = false,
}: {
  threadId: string;
  root: string;
  path: string;
  model: DocumentModel | null;
  // Scroll along with the editor (the split layout).
  follow?: boolean;
}) {
  // References resolve from the document's place in its root, however its tab names it.
  const path = insideRoot(root, given) ?? given;
  const source = useDeferredText(model);
  const zoom = useEditorZoom(model);
  const box = useRef<HTMLDivElement>(null);
  const [reload, setReload] = useState(0);
  // The editor the preview follows (null while it is not there yet), or false when it follows none.
  const editorToFollow = useCallback(
    (): EditorView | null | false => (follow ? ((model?.primary() as EditorSlot | null)?.editorView() ?? null) : false),
    [follow, model],
  );

  // The preview follows the editor: the block with the greatest source line not after the
  // editor's top visible line is scrolled to the top.
  useEffect(() => {
    if (!follow || !model) return;
    let view: EditorView | null = null;
    let frame = 0;
    const sync = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const v = (model.primary() as EditorSlot | null)?.editorView();
        const pane = box.current;
        if (!v || !pane) return;
        const top = v.state.doc.lineAt(v.lineBlockAtHeight(v.scrollDOM.scrollTop).from).number;
        let best: HTMLElement | null = null;
        for (const el of pane.querySelectorAll<HTMLElement>("[data-tk-line]")) {
          if (Number(el.dataset.tkLine) <= top) best = el;
          else break;
        }
        pane.scrollTop = best ? best.offsetTop - pane.offsetTop : 0;
      });
    };
    const attach = () => {
      const v = (model.primary() as EditorSlot | null)?.editorView() ?? null;
      if (v === view) return;
      view?.scrollDOM.removeEventListener("scroll", sync);
      view = v;
      view?.scrollDOM.addEventListener("scroll", sync);
      sync();
    };
    attach();
    // The editor's view comes and goes with its slot.
    const timer = setInterval(attach, 500);
    return () => {
      clearInterval(timer);
      cancelAnimationFrame(frame);
      view?.scrollDOM.removeEventListener("scroll", sync);
    };
  }, [follow, model]);
  const cache = useRef(new Map<string, Promise<string | null>>());
  const failed = useRef(new Set<string>());

  useEffect(
    () =>
      onFsChanged((p) => {
        if (p.threadId !== threadId || p.root !== root) return;
        const changed = [...p.created, ...p.modified];
        let hit = false;
        for (const c of changed)
          for (const key of cache.current.keys())
            if (c.endsWith(key)) {
              cache.current.delete(key);
              hit = true;
            }
        if (hit) setReload((n) => n + 1);
      }),
    [threadId, root],
  );

  const load = useMemo(
    () =>
      (ref: string): Promise<string | null> => {
        const s = imageSource(ref, path);
        if (s.kind === "data") return Promise.resolve(s.url);
        if (s.kind === "none") return Promise.resolve(null);
        let p = cache.current.get(s.path);
        if (!p) {
          p = fsReadDataUrl(threadId, root, s.path).catch((e: unknown) => {
            if (!failed.current.has(s.path)) {
              failed.current.add(s.path);
              reportFailure(text("editor.viewers.markdown.imageFailed", { reference: ref }), e);
            }
            return null;
          });
          cache.current.set(s.path, p);
        }
        return p;
      },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a changed image file: a new loader, so images ask again
    [threadId, root, path, reload],
  );

  const onLink = useCallback(
    (href: string) => {
      const t = linkTarget(href, path);
      if (t.kind === "anchor") goToAnchor(box.current, t.anchor, editorToFollow());
      else if (t.kind === "external")
        openExternal(t.url).catch((e) => reportFailure(text("editor.viewers.markdown.linkFailed", { href }), e));
      else if (t.kind === "file" && t.anchor && !t.line && t.path === path)
        goToAnchor(box.current, t.anchor, editorToFollow());
      else if (t.kind === "file") {
        // The other file's preview goes to the anchor once it has drawn.
        if (t.anchor && !t.line) pendingAnchors.set(`${threadId}\u0000${root}\u0000${t.path}`, t.anchor);
        openInEditor(threadId, root, t.path, {
          explicit: true,
          ...(t.line ? { at: { line: t.line - 1, col: 0 } } : {}),
        });
      }
    },
    [threadId, root, path, editorToFollow],
  );

  const content = useMemo(() => {
    const hooks: Hooks = {
      image: (src, alt, title, key) => <Image key={key} src={src} alt={alt} title={title} load={load} />,
      link: (href, title, children, key) => {
        const t = linkTarget(href, path);
        if (t.kind === "refused")
          return (
            <span key={key} className="md-link-refused" title={href}>
              {children}
            </span>
          );
        return (
          <a
            key={key}
            href="#"
            data-tk-href={href}
            title={title ?? href}
            onClick={(e) => {
              e.preventDefault();
              onLink(href);
            }}
          >
            {children}
          </a>
        );
      },
    };
    try {
      return renderMarkdown(source, {
        sourceLines: true,
        headingIds: true,
        image: hooks.image,
        link: hooks.link,
        code: (info, code, key, line) =>
          info.toLowerCase() === "mermaid" ? (
            <Mermaid key={key} source={code} />
          ) : (
            <HighlightedCode key={key} info={info} code={code} line={line ?? undefined} />
          ),
        html: (html, key, block) => {
          const frag = sanitizedFragment(html);
          const kids = [...frag.childNodes].map((n, i) => toReact(n, `${key}.${i}`, hooks));
          return block ? <div key={key}>{kids}</div> : <span key={key}>{kids}</span>;
        },
      });
    } catch (e) {
      logFailure("the Markdown preview could not be drawn", e);
      return [<pre key="raw">{source}</pre>];
    }
  }, [source, load, path, onLink]);

  // An anchor a link from another file asked for, once this preview shows its element (and, where
  // it follows the editor, once the editor is there).
  useEffect(() => {
    const key = `${threadId}\u0000${root}\u0000${path}`;
    const apply = () => {
      const anchor = pendingAnchors.get(key);
      if (anchor === undefined) return true;
      if (!goToAnchor(box.current, anchor, editorToFollow())) return false;
      pendingAnchors.delete(key);
      return true;
    };
    if (apply()) return;
    const timer = setInterval(() => apply() && clearInterval(timer), 100);
    const stop = setTimeout(() => clearInterval(timer), 10_000);
    return () => {
      clearInterval(timer);
      clearTimeout(stop);
    };
  }, [content, threadId, root, path, editorToFollow]);

  return (
    <div
      ref={box}
      className="md-preview"
      role="document"
      // Focusable from code: with the editor hidden, the viewer keeps the focus here.
      tabIndex={-1}
      aria-label={text("editor.viewers.markdown.previewLabel")}
      // The editor's zoom, in the same pixels, over the preview's own size.
      style={zoom ? { fontSize: `calc(1em + ${zoom}px)` } : undefined}
    >
      {content}
    </div>
  );
}

// Image files are saved and linked as images; other files (a pasted list the system clipboard does
// not name, as in a browser away from the files) are saved the same way and linked.
async function pasteImages(model: DocumentModel, files: File[]): Promise<string[]> {
  const ctx = model.ctx();
  let answer: unknown = null;
  try {
    answer = await editorSettingsGet(ctx.threadId);
  } catch (error) {
    // The defaults.
    logFailure("the editor settings could not be read", error);
  }
  const folderSetting = settingIn(answer, "editor.general.markdownImageFolder");
  const pattern = settingIn(answer, "editor.general.markdownImageNamePattern");
  const docPath = insideRoot(ctx.root, ctx.path);
  if (docPath === null) throw new Error(text("editor.image.noRoot"));
  const where = imageFolder(typeof folderSetting === "string" ? folderSetting : "assets", docPath);
  if (!where.ok)
    throw new Error(text(where.reason === "outside" ? "editor.image.outside" : "editor.image.folderRelative"));
  const links: string[] = [];
  for (const f of files) {
    if (f.size > IMAGE_LIMIT) throw new Error(text("editor.image.tooLarge"));
    const image = isImageFile(f);
    const own = f.name.split(/[\\/]/).pop() ?? "";
    const name =
      own && (own !== "image.png" || !image)
        ? own
        : pastedImageName(typeof pattern === "string" ? pattern : "image-{timestamp}", f.type, new Date());
    const target = where.folder ? `${where.folder}/${name}` : name;
    const bytes = [...new Uint8Array(await f.arrayBuffer())];
    await fsCreateFileBytes(ctx.threadId, ctx.root, target, bytes);
    links.push(image ? imageLink(target, docPath) : fileLink(target, docPath));
  }
  return links;
}

export function MarkdownViewer(props: ViewerProps) {
  const { threadId, root, path } = props;
  const fileKey = `${root}\u0000${path}`;
  const [layout, setLayout] = useState<Layout>(() => {
    const s = loadSettings();
    return s.files[fileKey] ?? s.general;
  });
  const model = useModel(threadId, root, path);
  const live = useStore(markdownLive);
  const viewer = useRef<HTMLDivElement>(null);
  // A layout chosen while the viewer held the focus keeps it in the viewer: on the editor where it
  // shows, else on the preview, so the next layout key still reaches this viewer.
  const refocus = useRef(false);
  const choose = (l: Layout) => {
    const active = document.activeElement;
    refocus.current = !!active && (active === document.body || !!viewer.current?.contains(active));
    setLayout(l);
    saveLayout(fileKey, l);
  };
  const chooseNow = useRef(choose);
  chooseNow.current = choose;
  useEffect(() => {
    const shown: ShownViewer = { root: () => viewer.current, choose: (l) => chooseNow.current(l) };
    shownViewers.add(shown);
    return () => {
      shownViewers.delete(shown);
    };
  }, []);
  useEffect(() => {
    if (!refocus.current) return;
    refocus.current = false;
    if (layout === "preview") viewer.current?.querySelector<HTMLElement>(".md-preview")?.focus({ preventScroll: true });
    else view()?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on each layout chosen
  }, [layout]);

  const view = () => (model?.primary() as EditorSlot | null)?.editorView() ?? null;
  // The links go at the drop point (while the text is as it was at the drop), else at the selection.
  const inserter = (at: { pos: number; doc: unknown } | null) => (links: string[]) => {
    const v = view();
    if (!v || !links.length) return;
    const insert = links.join("\n");
    if (at && v.state.doc === at.doc)
      v.dispatch({
        changes: { from: at.pos, insert },
        selection: { anchor: at.pos + insert.length },
        userEvent: "input.drop",
      });
    else v.dispatch(v.state.replaceSelection(insert), { userEvent: "input.paste" });
  };
  const onPaste = (e: React.ClipboardEvent | React.DragEvent) => {
    if (!model || model.getMeta().readOnly) return;
    const pasted = "clipboardData" in e;
    const data = pasted ? e.clipboardData : e.dataTransfer;
    const all = [...(data?.files ?? [])];
    const images = all.filter(isImageFile);
    // Files other than images are taken from a paste only; a drop of them is the editor's.
    if (!images.length && !(pasted && all.length)) return;
    e.preventDefault();
    e.stopPropagation();
    const failed = (err: unknown) => reportFailure(text("editor.image.cannotInsert"), err);
    const v = view();
    const dropPos = !pasted && v ? v.posAtCoords({ x: e.clientX, y: e.clientY }) : null;
    const insert = inserter(v && dropPos !== null ? { pos: dropPos, doc: v.state.doc } : null);
    if (images.length === all.length || !pasted) {
      pasteImages(model, images).then(insert, failed);
      return;
    }
    // Files the system clipboard names are linked where they are; else they are saved beside the text.
    const plain = data?.getData("text/plain") ?? "";
    clipboardFiles()
      .then((paths) => (Array.isArray(paths) ? paths : []))
      .catch(orAbsent([] as string[]))
      .then((paths) =>
        paths.length ? [filePasteText(paths, model.ctx().path, true, plain) ?? plain] : pasteImages(model, all),
      )
      .then(insert, failed);
  };

  const layouts: Layout[] = ["editor", "split", "preview"];
  return (
    <div ref={viewer} className={`md-viewer md-${layout}`}>
      <div className="md-bar" role="radiogroup" aria-label={text("editor.viewers.markdown.layout")}>
        {layouts.map((l) => (
          <button
            key={l}
            type="button"
            role="radio"
            aria-checked={layout === l}
            className="md-bar-button"
            onClick={() => choose(l)}
          >
            {text(`editor.viewers.markdown.${l}`)}
          </button>
        ))}
        <label className="md-bar-live" title={text("editor.viewers.markdown.liveHint")}>
          <input
            type="checkbox"
            role="switch"
            checked={live}
            onChange={(e) => {
              markdownLive.set(e.target.checked);
              saveLive(e.target.checked);
            }}
          />
          {text("editor.viewers.markdown.live")}
        </label>
      </div>
      <div className="md-panes">
        <div className="md-editor-pane" hidden={layout === "preview"} onPasteCapture={onPaste} onDropCapture={onPaste}>
          <TextViewer {...props} />
        </div>
        {layout !== "editor" && (
          <MarkdownPreview threadId={threadId} root={root} path={path} model={model} follow={layout === "split"} />
        )}
      </div>
    </div>
  );
}
