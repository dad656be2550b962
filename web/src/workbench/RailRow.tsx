// One row of the thread rail: the thread's prompt state, its name (or the field that renames or
// copies it), its state, badges and spinner, and whether it has news not yet looked at.
import { memo, useEffect, useRef, type KeyboardEvent } from "react";
import { Icon, IconButton, Input } from "../components";
import { showMessage } from "../floor/notifications";
import { railBadges, useRailContributionsVersion } from "../floor/railMarks";
import { text, useCurrentLanguage } from "../i18n";
import { errorText } from "../ipc";
import { reloadProjects } from "../projects/store";
import { isStopped, type SessionMarks } from "../sessions/marks";
import { useStore } from "../state";
import { threadDuplicate, threadRename } from "../threads/api";
import { createdHere, openThreadDialog, railEdit } from "../threads/dialogs";
import { stateKey, type AgentMark, type ThreadRecord } from "../threads/rail";
import { putThread, threadsState } from "../threads/store";

function MarkBadge({ mark }: { mark: AgentMark }) {
  if (mark === "error") return <span className="rail-badge rail-badge--error">{text("thread.agentError")}</span>;
  if (mark === "waiting") return <span className="rail-badge rail-badge--waiting">{text("thread.waitingForYou")}</span>;
  if (mark === "working")
    return (
      <span className="rail-badge rail-badge--working">
        <Icon name="working" small />
        {text("thread.agentWorking")}
      </span>
    );
  return null;
}

// A session that runs again (one taken over at load, or restarted) is in progress though the record
// last said stopped; one that never had input stays not started, as the "Not started" tab counts it,
// and one that is done stays done.
export function shownState(t: ThreadRecord, marks: SessionMarks): string | undefined {
  const runs = marks.running[t.id] !== undefined && !isStopped(marks, t.id);
  return runs && t.state === "stopped" ? "progress" : t.state;
}

// The words beside the agent's badge: a thread whose agent runs and says it waits, works or failed
// has started, though no prompt reached it yet (it stays unsent, and in the "Not started" tab).
/** @testOnly */
export function rowState(t: ThreadRecord, marks: SessionMarks, mark: AgentMark): string | undefined {
  const state = shownState(t, marks);
  const started = mark === "waiting" || mark === "working" || mark === "error";
  return started && (state ?? "not_started") === "not_started" ? "progress" : state;
}

function stateLabel(state: string | undefined): string {
  const k = stateKey(state);
  return "key" in k ? text(k.key) : k.raw;
}

function EditField({ id, label }: { id: string; label: string }) {
  const edit = useStore(railEdit);
  const done = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  if (!edit || edit.id !== id) return null;
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    railEdit.set(null);
    const name = edit.value.trim();
    const thread = threadsState.get().list.find((t) => t.id === id);
    if (!commit || !thread || name === "") return;
    if (edit.kind === "rename") {
      if (name === thread.name) return;
      threadRename(id, name).then(
        (record) => putThread(record),
        (e: unknown) => showMessage(errorText(e)),
      );
    } else {
      threadDuplicate(id, name).then(
        (record) => {
          createdHere.update((s) => new Set(s).add(record.id));
          putThread(record, true);
          reloadProjects();
        },
        (e: unknown) => showMessage(errorText(e)),
      );
    }
  };
  return (
    <Input
      ref={field}
      className="rail-rename"
      aria-label={label}
      value={edit.value}
      onChange={(e) => railEdit.set({ ...edit, value: e.target.value })}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      // Leaving a rename commits it; leaving the copy's name cancels it.
      onBlur={() => finish(edit.kind === "rename")}
    />
  );
}

interface RowProps {
  thread: ThreadRecord;
  developmentThreads: readonly string[] | null;
  developmentName: string;
  // It names a development its project no longer has.
  developmentGone: boolean;
  active: boolean;
  roving: boolean;
  mark: AgentMark;
  marks: SessionMarks;
  // While its prompt is being sent a row shows no prompt state.
  sendingPrompt: boolean;
  unsent: boolean;
  news: boolean;
  // The handlers are not compared: each must reach the rail's state of its latest draw.
  rowRef: (el: HTMLDivElement | null) => void;
  onSelect: () => void;
  onFocus: () => void;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
  onMenu: (at: { x: number; y: number }) => void;
}

// The session marks a row shows of its thread.
const ROW_MARKS = ["deleting", "launching", "missingProfile", "running", "withoutSession", "absent"] as const;

function sameRow(a: RowProps, b: RowProps): boolean {
  const id = b.thread.id;
  return (
    a.thread === b.thread &&
    a.developmentName === b.developmentName &&
    a.developmentGone === b.developmentGone &&
    a.active === b.active &&
    a.roving === b.roving &&
    a.mark === b.mark &&
    a.sendingPrompt === b.sendingPrompt &&
    a.unsent === b.unsent &&
    a.news === b.news &&
    (a.developmentThreads === b.developmentThreads ||
      (a.developmentThreads !== null &&
        b.developmentThreads !== null &&
        a.developmentThreads.length === b.developmentThreads.length &&
        a.developmentThreads.every((d, i) => d === b.developmentThreads![i]))) &&
    ROW_MARKS.every((k) => a.marks[k][id] === b.marks[k][id])
  );
}

// Drawn again only when what it shows changes: the rail draws at every change of any thread's marks,
// and each row with it. Its badges and texts it watches itself.
export const RailRow = memo(function RailRow({
  thread: t,
  developmentThreads,
  developmentName,
  developmentGone,
  active,
  roving,
  mark,
  marks,
  sendingPrompt,
  unsent,
  news,
  rowRef,
  onSelect,
  onFocus,
  onKeyDown,
  onMenu,
}: RowProps) {
  useRailContributionsVersion();
  useCurrentLanguage();
  const edit = useStore(railEdit);
  const deleting = !!marks.deleting[t.id];
  const launching = !!marks.launching[t.id];
  const isUnsentRow = unsent && !sendingPrompt;
  const missing = marks.missingProfile[t.id];
  const state = rowState(t, marks, mark);
  const badges = railBadges(t, developmentThreads);
  const onName = badges.filter((b) => b.onName);
  const tooltip = [t.name, t.description, developmentName, stateLabel(state), ...onName.map((b) => b.label)]
    .filter((p) => p && p.trim() !== "")
    .join(" — ");
  return (
    <div
      ref={rowRef}
      role="row"
      aria-selected={active}
      aria-busy={launching || deleting || undefined}
      aria-label={t.name}
      data-thread-id={t.id}
      tabIndex={roving ? 0 : -1}
      className={["tk-thread-rail", active && "active", deleting && "tk-thread-rail--deleting"]
        .filter(Boolean)
        .join(" ")}
      data-tooltip={tooltip}
      onClick={onSelect}
      onFocus={onFocus}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <span role="gridcell" className="rail-cell">
        <span
          className={
            isUnsentRow
              ? "rail-icon prompt-unsent"
              : missing === undefined && !isStopped(marks, t.id) && !sendingPrompt
                ? "rail-icon prompt-sent"
                : "rail-icon"
          }
          role={isUnsentRow ? "button" : undefined}
          aria-label={isUnsentRow ? text("thread.sendPromptOf", { name: t.name }) : undefined}
          data-tooltip={isUnsentRow ? text("thread.sendPromptHint") : undefined}
          onClick={
            isUnsentRow
              ? (e) => {
                  e.stopPropagation();
                  openThreadDialog({ kind: "sendPrompt", id: t.id });
                }
              : undefined
          }
        >
          <Icon name="terminal" small />
        </span>
        {edit?.id === t.id ? (
          <EditField
            id={t.id}
            label={text(edit.kind === "rename" ? "rail.renameThread" : "rail.duplicateThread", { name: t.name })}
          />
        ) : (
          <span className={["rail-name", ...onName.map((b) => b.className)].join(" ")}>{t.name}</span>
        )}
        {!deleting && (
          <span className={state === "stopped" ? "rail-state rail-state--stopped" : "rail-state"}>
            {stateLabel(state)}
          </span>
        )}
        {missing !== undefined && <span className="rail-badge rail-badge--error">{text("thread.missingProfile")}</span>}
        {developmentGone && <span className="rail-badge rail-badge--gone">{text("thread.developmentGone")}</span>}
        {t.deleting && !deleting && (
          <span className="rail-badge rail-badge--error" data-deletion-cut-short="true">
            {text("rail.thread.deletionCutShort")}
          </span>
        )}
        <MarkBadge mark={mark} />
        {badges
          .filter((b) => !b.onName)
          .map((b) => (
            <span
              key={b.key}
              className={`rail-badge ${b.className}`}
              data-icon={b.icon}
              aria-label={b.label}
              title={b.label}
            >
              {b.label}
            </span>
          ))}
        {(launching || deleting) && <span className="tk-spinner" aria-hidden="true" />}
        {news && (
          <span className="rail-news" title={text("rail.thread.notSeen")} aria-label={text("rail.thread.notSeen")} />
        )}
        <IconButton
          icon="more"
          size="sm"
          className="rail-row-actions"
          tabIndex={-1}
          label={text("thread.actionsOf", { name: t.name })}
          data-tooltip={text("thread.actions")}
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            onMenu({ x: r.left, y: r.bottom });
          }}
        />
      </span>
    </div>
  );
}, sameRow);
