// The commit panel: amend, the message history, the message box, the problems of the checks and the
// commit buttons, with the options popup. Under the changes view of the Commit window, and inside
// the commit dialog.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import {
  Alert,
  Button,
  Checkbox,
  ContextMenu,
  Fieldset,
  IconButton,
  Input,
  keepInside,
  portalLayer,
  TextArea,
  type MenuEntry,
} from "../../components";
import { actionById, actionEnabled, runAction } from "../../floor/actions";
import { useInputFocus } from "../../floor/inputFocus";
import { useText } from "../../i18n";
import { useStore } from "../../state";
import { changelists } from "../changes/changelists";
import { commitState, vcsState } from "../state";
import {
  canCommit,
  clearCommitMarks,
  commitRun,
  currentPlan,
  mergeInProgress,
  runCommit,
  scopeRoots,
  setAmend,
} from "./commit";
import { COMMIT_MESSAGE_INPUT } from "./surface";
import { menuLabel, readHistory } from "./history";
import { commitSettings } from "./settings";
import { EDITOR_CHECKS, editorChecks, type EditorCheck } from "./editorChecks";
import "./commit.css";

function OptionsPopup({ onClose, anchor }: { onClose: () => void; anchor: HTMLElement | null }) {
  const t = useText();
  const commit = useStore(commitState);
  const settings = useStore(commitSettings);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (box.current?.contains(target) || anchor?.contains(target)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
      anchor?.focus();
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [onClose, anchor]);
  // Under the button, or above it when the window has no room below; kept inside the window.
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    const r = anchor?.getBoundingClientRect();
    if (!el || !r) return;
    const { width, height } = el.getBoundingClientRect();
    const below = r.bottom + 4;
    const y = below + height <= window.innerHeight - 8 ? below : r.top - 4 - height;
    setAt(keepInside(r.right - width, y, width, height, window.innerWidth, window.innerHeight));
  }, [anchor]);
  useEffect(() => {
    box.current?.querySelector<HTMLElement>("input")?.focus();
  }, []);
  return createPortal(
    <div
      ref={box}
      className="vcs-commit-options"
      role="dialog"
      aria-label={t("vcs.options.title")}
      style={{ left: at?.x ?? 0, top: at?.y ?? 0, visibility: at ? "visible" : "hidden" }}
    >
      <CommitOptionsForm commit={commit} checkTodo={settings.checkTodo} />
    </div>,
    portalLayer(),
  );
}

// The options: Git's author and sign-off, and the checks this window can run.
export function CommitOptionsForm({
  commit,
  checkTodo,
}: {
  commit: ReturnType<typeof commitState.get>;
  checkTodo: boolean;
}) {
  const t = useText();
  return (
    <div className="vcs-commit-options-body">
      <Fieldset legend={t("vcs.options.git")}>
        <label className="vcs-commit-author">
          <span>{t("vcs.options.author")}</span>
          <Input
            aria-label={t("vcs.options.authorName")}
            value={commit.author}
            placeholder={t("vcs.options.authorHint")}
            title={t("vcs.options.authorHint")}
            onChange={(e) => {
              const author = e.target.value;
              commitState.update((s) => ({ ...s, author }));
            }}
          />
        </label>
        <Checkbox
          label={t("vcs.options.signOff")}
          checked={commit.signOff}
          onChange={(e) => {
            const signOff = e.target.checked;
            commitState.update((s) => ({ ...s, signOff }));
          }}
        />
      </Fieldset>
      <Fieldset legend={t("vcs.options.checks")}>
        <EditorCheckBoxes />
        <AnalyzeCodeBox />
        <Checkbox
          label={t("vcs.options.checkTodo")}
          checked={checkTodo}
          onChange={(e) => {
            const on = e.target.checked;
            commitSettings.update((s) => ({ ...s, checkTodo: on }));
          }}
        />
        <Checkbox
          label={t("vcs.options.hooks")}
          checked={commit.runHooks}
          onChange={(e) => {
            const runHooks = e.target.checked;
            commitState.update((s) => ({ ...s, runHooks }));
          }}
        />
      </Fieldset>
      <DevelopmentOptions />
    </div>
  );
}

// "Development" with "Propose…", while the window's development offers a proposal.
function DevelopmentOptions() {
  const t = useText();
  const action = actionById("vcs.propose");
  if (!action || !actionEnabled(action)) return null;
  return (
    <Fieldset legend={t("vcs.options.development")}>
      <Button variant="link" onClick={() => void runAction("vcs.propose", "other")}>
        {t("vcs.mainMenu.propose")}
      </Button>
    </Fieldset>
  );
}

// "Analyze code", once an editor offers its diagnostics.
function AnalyzeCodeBox() {
  const t = useText();
  const offered = useStore(editorChecks)?.diagnostics !== undefined;
  const on = useStore(commitSettings).analyzeCode;
  if (!offered) return null;
  return (
    <Checkbox
      label={t("vcs.options.analyzeCode")}
      checked={on}
      onChange={(e) => {
        const analyzeCode = e.target.checked;
        commitSettings.update((s) => ({ ...s, analyzeCode }));
      }}
    />
  );
}

const CHECK_LABELS: Record<EditorCheck, string> = {
  reformat: "vcs.options.reformat",
  optimizeImports: "vcs.options.optimizeImports",
  cleanup: "vcs.options.cleanup",
};

// The checks an editor runs, once one is there to run them; listed as the options show them.
function EditorCheckBoxes() {
  const t = useText();
  const available = useStore(editorChecks) !== null;
  const settings = useStore(commitSettings);
  if (!available) return null;
  const shown: EditorCheck[] = ["reformat", ...EDITOR_CHECKS.filter((c) => c !== "reformat")];
  return (
    <>
      {shown.map((c) => (
        <Checkbox
          key={c}
          label={t(CHECK_LABELS[c])}
          checked={settings[c]}
          onChange={(e) => {
            const on = e.target.checked;
            commitSettings.update((s) => ({ ...s, [c]: on }));
          }}
        />
      ))}
    </>
  );
}

// Problems go when what they were found for changes: the message, amend, the number of files.
function useProblemReset(message: string, amend: boolean, count: number) {
  const last = useRef({ message, amend, count });
  useEffect(() => {
    const was = last.current;
    last.current = { message, amend, count };
    if (was.message === message && was.amend === amend && was.count === count) return;
    if (commitState.get().checkProblems.length > 0) commitState.update((s) => ({ ...s, checkProblems: [] }));
    clearCommitMarks();
  }, [message, amend, count]);
}

interface CommitPanelProps {
  // Extra buttons after the commit buttons (the dialog's Cancel).
  extraButtons?: React.ReactNode;
  onCommitted?: () => void;
}

export function CommitPanel({ extraButtons, onCommitted }: CommitPanelProps = {}) {
  const t = useText();
  const commit = useStore(commitState);
  const run = useStore(commitRun);
  const vcs = useStore(vcsState);
  // The plan's defaults follow the changelists.
  useStore(changelists);
  const box = useRef<HTMLTextAreaElement>(null);
  const historyButton = useRef<HTMLButtonElement>(null);
  const optionsButton = useRef<HTMLButtonElement>(null);
  const [historyAt, setHistoryAt] = useState<{ x: number; y: number } | null>(null);
  const [history, setHistory] = useState<string[]>([]);
  const [optionsOpen, setOptionsOpen] = useState(false);

  const plan = currentPlan();
  const merge = mergeInProgress();
  useProblemReset(commit.message, commit.amend, plan.count);

  const focusTick = useRef(commit.focusTick);
  useEffect(() => {
    if (commit.focusTick === focusTick.current) return;
    focusTick.current = commit.focusTick;
    box.current?.focus();
  }, [commit.focusTick]);
  useInputFocus(COMMIT_MESSAGE_INPUT, box);

  const openHistory = () => {
    const r = historyButton.current?.getBoundingClientRect();
    void scopeRoots().then(({ first }) => {
      setHistory(readHistory(first));
      setHistoryAt({ x: r?.left ?? 0, y: r?.bottom ?? 0 });
    });
  };
  const historyTick = useRef(commit.historyTick);
  useEffect(() => {
    if (commit.historyTick === historyTick.current) return;
    historyTick.current = commit.historyTick;
    openHistory();
  }, [commit.historyTick]);

  const commitNow = async (push: boolean) => {
    if (await runCommit(push)) onCommitted?.();
  };
  const enabled = canCommit(plan, commit.amend, merge, run.running);
  const problems = commit.checkProblems;
  const primary = problems.length > 0 ? "vcs.commit.anyway" : commit.amend ? "vcs.commit.amend" : "vcs.commit.commit";

  const onKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      box.current?.blur();
      return;
    }
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      if (e.altKey && vcs.remoteBusy) return;
      void commitNow(e.altKey);
    }
  };

  const historyItems: MenuEntry[] =
    history.length === 0
      ? [{ label: t("vcs.message.empty"), disabled: true }]
      : history.map((m) => ({
          label: menuLabel(m),
          action: () => {
            commitState.update((s) => ({ ...s, message: m, focusTick: s.focusTick + 1 }));
          },
        }));

  return (
    <section className="vcs-commit-panel" aria-label={t("vcs.tab.commit")}>
      <div className="vcs-commit-bar">
        <Checkbox
          label={t("vcs.amend")}
          checked={commit.amend}
          disabled={run.running}
          onChange={(e) => void setAmend(e.target.checked)}
        />
        <span className="vcs-commit-bar-fill" />
        <IconButton
          ref={historyButton}
          icon="restart"
          label={t("vcs.history.title")}
          size="sm"
          variant="ghost"
          onClick={() => (historyAt ? setHistoryAt(null) : openHistory())}
        />
      </div>
      <TextArea
        ref={box}
        className="vcs-commit-message"
        aria-label={t("vcs.message.name")}
        aria-invalid={run.messageMissing || undefined}
        aria-describedby={run.messageMissing ? "vcs-commit-message-error" : undefined}
        placeholder={t("vcs.message.placeholder")}
        spellCheck
        value={commit.message}
        onChange={(e) => {
          const message = e.target.value;
          commitState.update((s) => ({ ...s, message }));
        }}
        onKeyDown={onKey}
      />
      {run.messageMissing && (
        <div id="vcs-commit-message-error" className="tk-field-error" role="alert">
          {t("vcs.commit.messageEmpty")}
        </div>
      )}
      {problems.length > 0 && (
        <ul className="vcs-commit-problems" aria-label={t("vcs.options.checks")}>
          {problems.map((p) => (
            <li key={p.title}>
              <Alert tone="warning" selectable>
                <strong>{p.title}</strong>
                <div className="vcs-commit-problem-text">{p.text}</div>
                {p.details && (
                  <Button variant="link" size="sm" onClick={p.details.run}>
                    {p.details.label}
                  </Button>
                )}
              </Alert>
            </li>
          ))}
        </ul>
      )}
      {run.warning && (
        <Alert tone="warning" selectable className="vcs-commit-warning">
          <strong>{run.warning.title}</strong>
          {run.warning.body && <div className="vcs-commit-problem-text">{run.warning.body}</div>}
        </Alert>
      )}
      <div className="vcs-commit-buttons">
        <Button
          variant="primary"
          size="sm"
          data-tooltip="⌘↩"
          disabled={!enabled}
          busy={run.running}
          onClick={() => void commitNow(false)}
        >
          {t(primary)}
        </Button>
        <Button
          size="sm"
          data-tooltip="⌥⌘↩"
          disabled={!enabled || vcs.remoteBusy !== null}
          onClick={() => void commitNow(true)}
        >
          {t(commit.amend ? "vcs.commit.amendAndPush" : "vcs.commit.commitAndPush")}
        </Button>
        {extraButtons}
        <span className="vcs-commit-bar-fill" />
        <IconButton
          ref={optionsButton}
          icon="gear"
          label={t("vcs.options.title")}
          size="sm"
          variant="ghost"
          aria-expanded={optionsOpen}
          onClick={() => setOptionsOpen((o) => !o)}
        />
      </div>
      {optionsOpen && <OptionsPopup anchor={optionsButton.current} onClose={() => setOptionsOpen(false)} />}
      {historyAt && <ContextMenu at={historyAt} items={historyItems} onClose={() => setHistoryAt(null)} />}
    </section>
  );
}
