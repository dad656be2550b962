// The composer under the active thread's terminal: a reply to the agent with recall of what was sent
// before, "@" file references, attached images and the agent's session settings.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, IconButton, TextArea } from "../components";
import { logFailure, showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { fsList, sessionWriteRecorded } from "./api";
import type { AgentProfile } from "../profiles/api";
import { useStore } from "../state";
import { openThreadDialog } from "../threads/dialogs";
import type { ThreadRecord } from "../threads/rail";
import { atQuery, fileName, matchFiles, recallStep } from "./composerLogic";
import { composedMessage, pasted, stripControls } from "./delivery";
import { sessionMarks } from "./marks";
import { requestsState } from "./requests";
import { rootsOf } from "./composerRoots";
import { useAttachedImages } from "./composerImages";
import { ComposerSettings } from "./ComposerSettings";
import "./composer.css";

const SKIPPED_FOLDERS = new Set([".git", "node_modules", "target", "dist"]);
const MAX_FILES = 5000;

function rootOf(thread: ThreadRecord): string | null {
  const roots = rootsOf(thread);
  const root = roots.find((r) => r.role === "governance") ?? roots[0];
  return root ? root.worktree || root.repo : null;
}

// The thread's files, breadth-first, listed once per composer.
async function listFiles(threadId: string, root: string): Promise<string[]> {
  const files: string[] = [];
  const queue = [""];
  while (queue.length > 0 && files.length < MAX_FILES) {
    const dir = queue.shift()!;
    const entries = await fsList(threadId, root, dir);
    for (const e of entries) {
      const path = dir ? `${dir}/${e.name}` : e.name;
      if (e.dir) {
        if (!SKIPPED_FOLDERS.has(e.name)) queue.push(path);
      } else if (files.length < MAX_FILES) files.push(path);
    }
  }
  return files;
}

export function Composer({ thread, profile }: { thread: ThreadRecord; profile: AgentProfile | undefined }) {
  const marks = useStore(sessionMarks);
  const history = useStore(requestsState).entries[thread.id] ?? [];
  const working = !!marks.working[thread.id];
  const [value, setValue] = useState("");
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  const [recall, setRecall] = useState<number | null>(null);
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const [selected, setSelected] = useState(0);
  const [files, setFiles] = useState<string[] | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const latest = useRef(value);
  latest.current = value;
  const listing = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  const { images, setImages, pickImage, onPaste } = useAttachedImages(thread, box);

  // The field grows with its content.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);

  const query = atQuery(value, caret);
  const open = query !== null && query.at !== dismissedAt;
  useEffect(() => {
    if (!open || listing.current) return;
    listing.current = true;
    const root = rootOf(thread);
    if (!root) return setFiles([]);
    listFiles(thread.id, root).then(setFiles, (e: unknown) => {
      logFailure(`the files of ${root} could not be listed`, e);
      setFiles([]);
    });
  }, [open, thread]);
  const matches = open && files ? matchFiles(files, query!.query) : [];

  const edit = (next: string, at: number) => {
    setValue(next);
    setCaret(at);
    setRecall(null);
    if (dismissedAt !== null && next[dismissedAt] !== "@") setDismissedAt(null);
  };

  const send = async () => {
    const typed = value;
    if (!typed.trim() || sending) return;
    const sent = images.map((i) => i.path);
    const message = stripControls(composedMessage(typed, sent));
    setSending(true);
    try {
      await sessionWriteRecorded(
        thread.id,
        `${pasted(message)}\r`,
        { text: message, via: "user" },
        { text: message, via: "user" },
      );
      if (latest.current === typed) setValue("");
      setImages((now) => now.filter((i) => !sent.includes(i.path)));
      setRecall(null);
    } catch (e) {
      showMessage(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const insertReference = (path: string) => {
    if (!query) return;
    const next = `${value.slice(0, query.at)}@${path} ${value.slice(caret)}`;
    const at = query.at + path.length + 2;
    edit(next, at);
    requestAnimationFrame(() => field.current?.setSelectionRange(at, at));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (matches.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setSelected((s) => (s + (e.key === "ArrowDown" ? 1 : matches.length - 1)) % matches.length);
        return;
      }
      if ((e.key === "Enter" || e.key === "Tab") && !e.shiftKey) {
        e.preventDefault();
        insertReference(matches[Math.min(selected, matches.length - 1)]);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissedAt(query!.at);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
      return;
    }
    if ((e.key === "ArrowUp" && (value === "" || recall !== null)) || (e.key === "ArrowDown" && recall !== null)) {
      const step = recallStep(history.length, recall, e.key === "ArrowUp");
      if (!step) return;
      e.preventDefault();
      setRecall(step.index);
      const next = step.index === null ? "" : history[step.index].text;
      setValue(next);
      setCaret(next.length);
    }
  };

  const referenceButton = () => {
    const el = field.current;
    const at = el ? el.selectionStart : value.length;
    const before = at > 0 && !/\s/.test(value[at - 1]) ? " @" : "@";
    const next = value.slice(0, at) + before + value.slice(at);
    edit(next, at + before.length);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(at + before.length, at + before.length);
    });
  };

  return (
    <div className="composer" ref={box}>
      {matches.length > 0 && (
        <ul className="composer-files" role="listbox" aria-label={text("session.composer.files")}>
          {matches.map((m, i) => (
            <li
              key={m}
              role="option"
              aria-selected={i === selected}
              className={i === selected ? "is-selected" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                insertReference(m);
              }}
            >
              <span className="composer-file-name">{fileName(m)}</span> <span className="composer-file-path">{m}</span>
            </li>
          ))}
        </ul>
      )}
      {images.length > 0 && (
        <div className="composer-images">
          {images.map((i) => (
            <span key={i.path} className="composer-image" data-tooltip={i.path}>
              {i.preview ? <img src={i.preview} alt="" /> : null}
              <span>{fileName(i.path)}</span>
              <IconButton
                icon="close"
                size="sm"
                label={text("session.composer.removeImage", { name: fileName(i.path) })}
                onClick={() => setImages((now) => now.filter((x) => x.path !== i.path))}
              />
            </span>
          ))}
        </div>
      )}
      <TextArea
        ref={field}
        className="composer-field"
        rows={1}
        aria-label={text("session.composer.message")}
        placeholder={text(working ? "session.composer.placeholderWorking" : "session.composer.placeholder")}
        value={value}
        onChange={(e) => edit(e.target.value, e.target.selectionStart)}
        onSelect={(e) => setCaret((e.target as HTMLTextAreaElement).selectionStart)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      <div className="composer-actions">
        <IconButton icon="plus" size="sm" label={text("session.composer.attach")} onClick={() => void pickImage()} />
        <Button
          size="sm"
          variant="ghost"
          aria-label={text("session.composer.reference")}
          data-tooltip={text("session.composer.reference")}
          onClick={referenceButton}
        >
          @
        </Button>
        <ComposerSettings
          threadId={thread.id}
          profile={profile}
          status={marks.status[thread.id] ?? {}}
          working={working}
          box={box}
        />
        <span className="composer-spacer" />
        {working && (
          <Button size="sm" variant="secondary" onClick={() => openThreadDialog({ kind: "stop", id: thread.id })}>
            {text("session.composer.stop")}
          </Button>
        )}
        <Button
          size="sm"
          variant="primary"
          busy={sending}
          disabled={!value.trim() || sending}
          onClick={() => void send()}
        >
          {text(working ? "session.composer.queue" : "session.composer.send")}
        </Button>
      </div>
    </div>
  );
}
