// A run-viewer plugin's tool window and the nodes of its view. Everything a plugin sends is drawn as
// text nodes: no markup of its own reaches the page, and nothing in a view navigates.
import { useEffect, useState } from "react";
import { runAction } from "../floor/actions";
import { Alert, Badge, Button, Icon, Table, Text } from "../components";
import { text } from "../i18n";
import { useStore, type Store } from "../state";
import type { ViewNode } from "./api";
import { actionIdOf, badgeTone, noticeTone } from "./model";
import { pluginState, runOperation } from "./store";
import { PluginViews, pluginViews } from "./views";

export function PluginToolWindow({
  pluginId,
  toolWindow,
  shown,
}: {
  pluginId: string;
  toolWindow: string;
  shown: Store<boolean>;
}) {
  const state = useStore(pluginState);
  const visible = useStore(shown);
  const plugin = state.plugins.find((p) => p.id === pluginId);
  const open = visible && plugin?.status === "active";
  useEffect(() => (open ? pluginViews.use(pluginId, toolWindow) : undefined), [open, pluginId, toolWindow]);
  const content = useStore(pluginViews.content)[PluginViews.key(pluginId, toolWindow)] ?? null;
  let body;
  if (plugin?.status === "failed")
    body = (
      <>
        <Alert tone="error">
          {text("plugins.view.failed", { reason: plugin.error ?? text("plugins.failedToStart") })}
        </Alert>
        <Button size="sm" busy={state.busy[pluginId] === true} onClick={() => void runOperation(pluginId, "reload")}>
          {text("plugins.view.reload")}
        </Button>
      </>
    );
  else if (content && "rejected" in content)
    body = <Alert tone="error">{text("plugins.view.rejected", { reason: content.rejected })}</Alert>;
  else if (content && "nodes" in content) body = <ViewNodes pluginId={pluginId} nodes={content.nodes} />;
  else body = <Text variant="caption">{text("plugins.view.loading")}</Text>;
  return (
    <div className="tk-plugin-view" data-plugin-view={`${pluginId}.${toolWindow}`}>
      {body}
    </div>
  );
}

/** @testOnly */
export function ViewNodes({ pluginId, nodes }: { pluginId: string; nodes: readonly ViewNode[] }) {
  return (
    <>
      {nodes.map((node, i) => (
        <Node key={i} pluginId={pluginId} node={node} />
      ))}
    </>
  );
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function Section({ pluginId, node }: { pluginId: string; node: ViewNode }) {
  const [open, setOpen] = useState(node.collapsed !== true);
  return (
    <section className="tk-plugin-section">
      <Button variant="ghost" size="sm" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="chevron" className={open ? "tk-plugin-chevron-open" : undefined} />
        {str(node.title)}
      </Button>
      {open && <ViewNodes pluginId={pluginId} nodes={list(node.children) as ViewNode[]} />}
    </section>
  );
}

function Node({ pluginId, node }: { pluginId: string; node: ViewNode }) {
  switch (node?.kind) {
    case "section":
      return <Section pluginId={pluginId} node={node} />;
    case "heading":
      return <h3 className="tk-plugin-heading">{str(node.text)}</h3>;
    case "text":
      return (
        <p className="tk-text" data-tone={typeof node.tone === "string" ? node.tone : undefined}>
          {str(node.text)}
        </p>
      );
    case "fields":
      return (
        <dl className="tk-plugin-fields">
          {list(node.rows).map((row, i) => {
            const r = (row ?? {}) as Record<string, unknown>;
            return (
              <div key={i}>
                <dt>{str(r.label)}</dt>
                <dd>{str(r.value)}</dd>
              </div>
            );
          })}
        </dl>
      );
    case "table":
      return (
        <Table
          columns={list(node.columns).map(str)}
          rows={list(node.rows).map((row, i) => ({ key: String(i), cells: list(row).map(str) }))}
        />
      );
    case "badge":
      return <Badge tone={badgeTone(node.tone)}>{str(node.text)}</Badge>;
    case "notice":
      return (
        <Alert tone={noticeTone(node.tone)} silent selectable>
          {str(node.text)}
        </Alert>
      );
    case "code":
      return <pre className="tk-mono tk-plugin-code">{str(node.text)}</pre>;
    case "action":
      return (
        <Button
          size="sm"
          onClick={() =>
            runAction(actionIdOf(pluginId, str(node.command)), "user", {
              arg: typeof node.arg === "string" ? node.arg : null,
            } as object)
          }
        >
          {str(node.label)}
        </Button>
      );
    default:
      return <Alert tone="error">{text("plugins.view.unknownKind", { kind: str(node?.kind) })}</Alert>;
  }
}
