// The Editor Panels window: a tab strip of the editor's open panels (their titles, icons and badges,
// each closable) over the active panel's body. A panel's body stays while another one is shown.
import { useCallback, useEffect, useState } from "react";
import { Tabs } from "../components";
import { activateEditorPanel, closeEditorPanel, editorPanels, type EditorPanel } from "../floor/editorPanels";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";

// A panel's badge hook runs in a component of its own, whatever panels are open.
function BadgeOf({ panel, report }: { panel: EditorPanel; report: (id: string, n: number | null) => void }) {
  const value = panel.useBadge?.() ?? null;
  useEffect(() => report(panel.id, value), [report, panel.id, value]);
  return null;
}

export function EditorPanelsWindow() {
  useCurrentLanguage();
  const { registry, open, active } = useStore(editorPanels);
  const [badges, setBadges] = useState<Readonly<Record<string, number | null>>>({});
  const report = useCallback(
    (id: string, n: number | null) => setBadges((b) => (b[id] === n ? b : { ...b, [id]: n })),
    [],
  );
  const shown = open.filter((id) => registry[id]);
  if (shown.length === 0) return <p className="tw-empty">{text("toolwindow.editorPanels.empty")}</p>;
  return (
    <div className="tw-editor-panels">
      <Tabs
        label={text("toolwindow.editorPanels.tabs")}
        variant="bottom"
        tabs={shown.map((id) => {
          const p = registry[id];
          const title = p.title();
          return {
            id,
            label: title,
            icon: p.icon,
            count: badges[id] || undefined,
            closable: true,
            closeLabel: text("tab.close", { what: title }),
          };
        })}
        selected={active}
        onSelect={activateEditorPanel}
        onClose={closeEditorPanel}
      />
      {shown.map((id) => {
        const p = registry[id];
        return (
          <div key={id} className="tw-editor-panel" data-editor-panel={id} hidden={id !== active}>
            {p.useBadge && <BadgeOf panel={p} report={report} />}
            <p.View />
          </div>
        );
      })}
    </div>
  );
}
