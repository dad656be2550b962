// The text viewer: a tab's document in a CodeMirror view, with the banners of a conflict with the
// disk, of an editor out of step, and of a read-only file.
import { useEffect, useRef, useState } from "react";
import { Alert, Button } from "../components";
import { editorBanners, registerEditorBanner, type EditorBannerTarget } from "../floor/editorOverlays";
import { showFailure } from "../floor/notifications";
import { useRead } from "../floor/useLoad";
import { errorKind, errorText } from "../ipc";
import { text } from "../i18n";
import { useStore } from "../state";
import { areas, dropTab } from "./area";
import type { DocumentModel } from "./document";
import { documentManager } from "./manager";
import { activeEditor } from "./service";
import { slotFor } from "./slots";
import { viewBoxIn } from "./viewBox";
import type { ViewerProps } from "./viewers";

function FileBanners({ target }: { target: EditorBannerTarget }) {
  const model = target.model as DocumentModel;
  const meta = useStore(model.meta);
  return (
    <>
      {meta.conflict && (
        <Alert tone="warning">
          {text("editor.banner.conflict", { name: model.name() })}{" "}
          <Button variant="link" onClick={() => model.resolveConflict("reload").catch(showFailure)}>
            {text("editor.banner.reload")}
          </Button>{" "}
          <Button variant="link" onClick={() => model.resolveConflict("keep").catch(showFailure)}>
            {text("editor.banner.keep")}
          </Button>
        </Alert>
      )}
      {meta.outOfStep && (
        <Alert tone="error">
          {text("editor.core.outOfStepBanner")}{" "}
          <Button variant="link" onClick={() => void model.sync.recover()}>
            {text("editor.core.retry")}
          </Button>
        </Alert>
      )}
      {meta.banner && meta.banner !== "binary" && <Alert tone="info">{text(`editor.banner.${meta.banner}`)}</Alert>}
    </>
  );
}

registerEditorBanner({ id: "editor.file", order: 0, View: FileBanners });

// The registered banners, by their order: the file's own first, then what other areas add.
function Banners({
  threadId,
  root,
  path,
  model,
}: {
  threadId: string;
  root: string;
  path: string;
  model: DocumentModel;
}) {
  const list = useStore(editorBanners);
  const target: EditorBannerTarget = { threadId, root, path, doc: model.id, model };
  return (
    <>
      {list.map((b) => (
        <b.View key={b.id} target={target} />
      ))}
    </>
  );
}

// The reveals already carried out. The area keeps its last one; a tab drawn again must not take it
// as new.
const revealed = new WeakSet<object>();

export function TextViewer({ threadId, root, path, groupId, tabKey, active }: ViewerProps) {
  const host = useRef<HTMLDivElement>(null);
  const [model, setModel] = useState<DocumentModel | null>(null);
  const [error, setError] = useState<string | null>(null);
  const area = useStore(areas)[threadId];
  const reveal = area?.reveal;
  // Whether the tab is shown when its document arrives, not when it was asked for.
  const shown = useRef(active);
  shown.current = active;

  useRead(
    () => {
      setError(null);
      return documentManager(threadId, root).acquire(path);
    },
    (m) => {
      if (!host.current) return;
      const mounted = slotFor(threadId, groupId, tabKey, { root, path }, m);
      const box = viewBoxIn(host.current);
      mounted.mount(box.element);
      setModel(m);
      if (shown.current) mounted.focus();
      return () => {
        mounted.unmount();
        box.release();
      };
    },
    (e) => {
      if (errorKind(e) === "editorNotFound") dropTab(threadId, tabKey);
      else setError(text("editor.core.cannotOpen", { path, reason: errorText(e) }));
    },
    [threadId, root, path, groupId, tabKey],
  );

  // A pending reveal of this tab places the caret, once: the tab shown again later keeps its caret.
  useEffect(() => {
    if (!model || !reveal || revealed.has(reveal) || reveal.group !== groupId || reveal.key !== tabKey) return;
    revealed.add(reveal);
    const slot = slotFor(threadId, groupId, tabKey, { root, path }, model);
    const at = slot.offsetOf(reveal.line, reveal.col);
    slot.reveal({ anchor: at, head: at });
    slot.focus();
  }, [model, reveal, threadId, root, path, groupId, tabKey]);

  // A tab shown again while the focus has nowhere to be (on the tab just hidden, or on the body
  // after a chooser closed) takes it, so the next key is typed here.
  const wasActive = useRef(active);
  useEffect(() => {
    const shownNow = active && !wasActive.current;
    wasActive.current = active;
    if (!shownNow || !model) return;
    const at = document.activeElement;
    if (at && at !== document.body && at.getClientRects().length > 0) return;
    slotFor(threadId, groupId, tabKey, { root, path }, model).focus();
  }, [active, model, threadId, root, path, groupId, tabKey]);

  // The focused editor's context follows its document's read-only state.
  useEffect(() => {
    if (!model) return;
    return model.meta.subscribe(() => {
      const a = activeEditor.get();
      if (a && a.ctx.doc === model.id && a.ctx.readOnly !== model.getMeta().readOnly)
        activeEditor.set({ view: a.view, ctx: model.ctx() });
    });
  }, [model]);

  return (
    <div className="editor-text">
      {model && <Banners threadId={threadId} root={root} path={path} model={model} />}
      {error && <Alert tone="error">{error}</Alert>}
      <div className="editor-text-host" ref={host} />
    </div>
  );
}
