// The Documentation window: the pages Quick Documentation showed, with Back, Forward and Edit Source.
import { Button } from "../../components";
import { renderMarkdown } from "../../components/markdown";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { docHistory, docStep, editSource } from "./info";

export function DocumentationWindow() {
  const h = useStore(docHistory);
  const page = h.pages[h.at] ?? null;
  return (
    <div className="lsp-doc-window" role="region" aria-label={text("lsp.doc.label")}>
      <div className="lsp-doc-toolbar" role="toolbar" aria-label={text("lsp.doc.label")}>
        <Button size="sm" variant="ghost" disabled={h.at <= 0} onClick={() => docStep(-1)}>
          {text("lsp.doc.back")}
        </Button>
        <Button size="sm" variant="ghost" disabled={h.at >= h.pages.length - 1} onClick={() => docStep(1)}>
          {text("lsp.doc.forward")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!page} onClick={() => page && editSource(page)}>
          {text("lsp.doc.editSource")}
        </Button>
      </div>
      {page ? (
        <div className="lsp-doc-page tk-markdown">{renderMarkdown(page.markdown)}</div>
      ) : (
        <p className="tk-hint lsp-doc-empty">{text("lsp.doc.panelEmpty")}</p>
      )}
    </div>
  );
}
