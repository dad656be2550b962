// The Build tool window: the summary line, the tree of compiler messages by root and file, and the
// build's output.
import { useLayoutEffect, useRef, useState } from "react";
import { Icon, IconButton, type IconName } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { locate, openInEditor } from "../editor/area";
import type { BuildMessage } from "./api";
import { builds, buildWindow, selectBuildNode, startBuild, stopBuild } from "./build";
import { messageTree, type BuildRun } from "./buildModel";
import { rootName } from "./model";
import { resolveLinkPath } from "./links";
import { useScrollBox, visibleRows } from "./virtualList";
import { buildDuration, buildSummaryText, countsText, type BuildStatus } from "./texts";

const ROW = 20;
const OVERSCAN = 20;

const STATUS_ICON: Record<BuildStatus, IconName> = {
  running: "working",
  success: "check",
  failed: "error",
  cancelled: "stopped",
};

function summaryLine(run: BuildRun): string {
  if (run.status === "running" || !run.summary) return run.progress ?? text("build.status.running");
  return buildSummaryText(run.summary);
}

function rootDescription(run: BuildRun): string {
  switch (run.status) {
    case "running":
      return run.progress ?? text("build.status.running");
    case "cancelled":
      return text("build.status.cancelled");
    case "success":
      return text("build.status.finished", { duration: buildDuration(run.summary?.durationMs ?? 0) });
    default: {
      const errors = run.summary?.errors ?? run.messages.filter((m) => m.severity === "error").length;
      const warnings = run.summary?.warnings ?? run.messages.filter((m) => m.severity === "warning").length;
      return countsText(errors, warnings) || text("build.status.failed");
    }
  }
}

// Messages count lines and columns from 1, the editor from 0.
function openMessage(threadId: string, m: BuildMessage): void {
  if (!m.file) return;
  const absolute = resolveLinkPath(m.file, m.root);
  const at = locate(threadId, absolute);
  if (!at) return;
  openInEditor(threadId, at.root, at.path, {
    explicit: true,
    at: { line: (m.line ?? 1) - 1, col: (m.column ?? 1) - 1 },
  });
}

function TreeNode({
  label,
  description,
  tooltip,
  icon,
  depth,
  className,
  selected,
  expanded,
  onToggle,
  onOpen,
  children,
}: {
  label: string;
  description?: string;
  tooltip?: string;
  icon: IconName;
  depth: number;
  className?: string;
  selected?: boolean;
  expanded?: boolean;
  onToggle?: () => void;
  onOpen?: () => void;
  children?: React.ReactNode;
}) {
  const act = onToggle ?? onOpen;
  return (
    <li role="treeitem" aria-expanded={onToggle ? expanded : undefined} aria-selected={selected ?? false}>
      <div
        className={`bp-node${className ? ` ${className}` : ""}${selected ? " is-selected" : ""}`}
        style={{ paddingLeft: depth * 16 }}
        tabIndex={0}
        title={tooltip}
        aria-label={onToggle ? text("build.tree.toggle") : undefined}
        onClick={act}
        onKeyDown={(e) => {
          if (e.key === "Enter" && act) {
            e.preventDefault();
            act();
          }
        }}
      >
        {onToggle && <Icon small name="chevron" className={expanded ? "bp-open" : undefined} />}
        <Icon small name={icon} />
        <span className="bp-label">{label}</span>
        {description && <span className="bp-description">{description}</span>}
      </div>
      {children && expanded !== false && <ul role="group">{children}</ul>}
    </li>
  );
}

const SEVERITY_ICON: Record<BuildMessage["severity"], IconName> = { error: "error", warning: "warn", info: "file" };

function MessageNode({
  threadId,
  m,
  depth,
  selected,
}: {
  threadId: string;
  m: BuildMessage;
  depth: number;
  selected: string | null;
}) {
  const key = `${m.root}\0${m.file ?? ""}\0${m.line ?? ""}\0${m.column ?? ""}\0${m.text}`;
  const first = m.text.split("\n")[0];
  const where = m.line !== null ? `:${m.line}:${m.column ?? 1}` : "";
  return (
    <TreeNode
      label={first + where}
      tooltip={m.text}
      icon={SEVERITY_ICON[m.severity]}
      depth={depth}
      className={`bp-message bp-message--${m.severity}`}
      selected={selected === key}
      onOpen={() => {
        selectBuildNode(threadId, key);
        openMessage(threadId, m);
      }}
    />
  );
}

function MessageTree({ threadId, run }: { threadId: string; run: BuildRun }) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const toggle = (k: string) => {
    const next = new Set(collapsed);
    if (next.has(k)) next.delete(k);
    else next.add(k);
    setCollapsed(next);
  };
  const roots = messageTree(run);
  return (
    <ul className="bp-tree" role="tree" aria-label={text("build.tree.label")}>
      <TreeNode
        label={text("build.tree.build")}
        description={rootDescription(run)}
        icon={STATUS_ICON[run.status]}
        depth={0}
        expanded={!collapsed.has("")}
        onToggle={() => toggle("")}
      >
        {roots.map((r) => (
          <TreeNode
            key={r.key}
            label={rootName(r.root)}
            description={[r.tool, countsText(r.errors, r.warnings)].filter(Boolean).join(" · ")}
            tooltip={r.root}
            icon="folder"
            depth={1}
            className="bp-root"
            expanded={!collapsed.has(r.key)}
            onToggle={() => toggle(r.key)}
          >
            {r.files.map((f) => (
              <TreeNode
                key={f.key}
                label={f.file.split(/[\\/]/).pop() ?? f.file}
                description={countsText(f.errors, f.warnings)}
                tooltip={f.file}
                icon="file"
                depth={2}
                className={`bp-file${f.errors > 0 ? " bp-file-error" : ""}`}
                expanded={!collapsed.has(f.key)}
                onToggle={() => toggle(f.key)}
              >
                {f.messages.map((m, i) => (
                  <MessageNode key={i} threadId={threadId} m={m} depth={3} selected={run.selected} />
                ))}
              </TreeNode>
            ))}
            {r.loose.map((m, i) => (
              <MessageNode key={`loose${i}`} threadId={threadId} m={m} depth={2} selected={run.selected} />
            ))}
          </TreeNode>
        ))}
      </TreeNode>
    </ul>
  );
}

function BuildOutput({ run }: { run: BuildRun }) {
  const { box, scroll, setScroll } = useScrollBox(300);
  const follow = useRef(true);
  useLayoutEffect(() => {
    if (box.current && follow.current) box.current.scrollTop = box.current.scrollHeight;
  }, [box, run.lines]);
  const { first, last } = visibleRows(scroll, run.lines.length, ROW, OVERSCAN);
  return (
    <div
      ref={box}
      className="bp-output"
      role="log"
      aria-label={text("build.console.label")}
      tabIndex={0}
      onScroll={(e) => {
        const el = e.currentTarget;
        follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 40;
        setScroll({ top: el.scrollTop, height: el.clientHeight });
      }}
    >
      <div className="bp-lines" style={{ height: run.lines.length * ROW }}>
        {run.lines.slice(first, last).map((l, i) => (
          <div key={l.id} className={`bp-line bp-line--${l.kind}`} style={{ top: (first + i) * ROW, height: ROW }}>
            {l.text}
          </div>
        ))}
      </div>
    </div>
  );
}

export function BuildWindow() {
  const shown = useStore(buildWindow);
  const all = useStore(builds);
  const { active: threadId } = useStore(threadsState);
  if (!shown.shown) return null;
  const run = threadId ? (all[threadId] ?? null) : null;
  const running = run?.status === "running";
  return (
    <section className="bp-window" aria-label={text("build.window.title")} data-tool-window="build">
      <div className="rc-header">
        <Icon small name="tasks" />
        <span className="rc-title">{text("build.window.title")}</span>
        {run && run.status === "failed" && run.messages.some((m) => m.severity === "error") && (
          <span className="rc-badge tk-badge">{run.messages.filter((m) => m.severity === "error").length}</span>
        )}
        <span className="rc-spacer" />
        <IconButton
          icon="restart"
          size="sm"
          label={text("build.rebuildProject")}
          disabled={running || !threadId}
          onClick={() => void startBuild({ rebuild: true })}
        />
        <IconButton
          icon="stopped"
          size="sm"
          label={text("build.stop")}
          disabled={!running}
          onClick={() => stopBuild()}
        />
        <IconButton
          icon="hide"
          size="sm"
          label={text("run.window.hide")}
          onClick={() => buildWindow.set({ shown: false })}
        />
      </div>
      {!run || !threadId ? (
        <div className="rc-empty">{text("build.empty")}</div>
      ) : (
        <div className="bp-body">
          <div className={`bp-summary bp-status-${run.status === "success" ? "success" : run.status}`} role="status">
            <Icon small name={STATUS_ICON[run.status]} />
            {summaryLine(run)}
          </div>
          <div className="bp-split">
            <MessageTree threadId={threadId} run={run} />
            <BuildOutput run={run} />
          </div>
        </div>
      )}
    </section>
  );
}
