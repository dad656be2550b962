// The composer under the active thread's terminal: a reply to the agent with recall of what was sent
// before, "@" file references, attached images and the agent's session settings.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, Dialog, IconButton, TextArea } from "../components";
import { notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import type { AgentProfile } from "../profiles/api";
import { useStore } from "../state";
import type { ThreadRecord } from "../threads/rail";
import { atQuery, matchFiles, recallStep } from "./composerLogic";
import { sessionMarks } from "./marks";
import { requestsState } from "./requests";
import { useAttachedImages } from "./composerImages";
import { ComposerSettings, SendButtons, sendReply } from "./ComposerSettings";
import {
  againQuestion,
  answerAgain,
  keptDrafts,
  sendOutcomeKey,
  showSendOutcome,
  startAgainQuestions,
  takeKeptDraft,
} from "./delivery";
import { AttachedImages, ReferenceList, useGrowingField, useThreadFiles } from "./composerFiles";
import "./composer.css";

export function Composer({ thread, profile }: { thread: ThreadRecord; profile: AgentProfile | undefined }) {
  const marks = useStore(sessionMarks);
  const history = useStore(requestsState).entries[thread.id] ?? [];
  const working = !!marks.working[thread.id];
  // A message the program kept while the session restarted comes back here.
  const [value, setValue] = useState(() => takeKeptDraft(thread.id) ?? "");
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  const [recall, setRecall] = useState<number | null>(null);
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const [selected, setSelected] = useState(0);
  const field = useRef<HTMLTextAreaElement>(null);
  const latest = useRef(value);
  latest.current = value;
  const box = useRef<HTMLDivElement>(null);
  const { images, setImages, pickImage, onPaste } = useAttachedImages(thread, box);

  useGrowingField(field, value);
  useEffect(startAgainQuestions, []);
  const drafts = useStore(keptDrafts);
  useEffect(() => {
    if (drafts[thread.id] === undefined) return;
    const draft = takeKeptDraft(thread.id);
    if (draft !== null && !latest.current.trim()) setValue(draft);
  }, [drafts, thread.id]);

  const query = atQuery(value, caret);
  const open = query !== null && query.at !== dismissedAt;
  const files = useThreadFiles(thread, open);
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
    setSending(true);
    try {
      const answer = await sendReply(thread.id, typed, sent);
      showSendOutcome(thread.id, answer, "composer");
      // The earlier paste's Enter submitted that one: this text stays for the user.
      if (answer.outcome !== "submitted" || answer.enterOnly) return;
      if (latest.current === typed) setValue("");
      setImages((now) => now.filter((i) => !sent.includes(i.path)));
      setRecall(null);
    } catch (e) {
      notifyWindow({ level: "info", key: sendOutcomeKey(thread.id), title: errorText(e) });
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
      <AgainQuestion threadId={thread.id} />
      <ReferenceList matches={matches} selected={selected} onInsert={insertReference} />
      <AttachedImages images={images} onRemove={(path) => setImages((now) => now.filter((x) => x.path !== path))} />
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
        <SendButtons
          threadId={thread.id}
          working={working}
          sending={sending}
          empty={!value.trim()}
          onSend={() => void send()}
        />
      </div>
    </div>
  );
}

// Asked when an earlier paste of this session stands unsubmitted and the program cannot tell what the
// agent's input line holds.
function AgainQuestion({ threadId }: { threadId: string }) {
  const asked = useStore(againQuestion);
  if (!asked || asked.threadId !== threadId) return null;
  return (
    <Dialog
      title={text("session.composer.againTitle")}
      onClose={() => answerAgain(null)}
      footer={
        <>
          <Button onClick={() => answerAgain(null)}>{text("common.cancel")}</Button>
          <Button onClick={() => answerAgain("whole")}>{text("session.composer.sendAgain")}</Button>
          <Button variant="primary" onClick={() => answerAgain("enter")}>
            {text("session.composer.sendEnter")}
          </Button>
        </>
      }
    >
      <p>{text("session.composer.againBody")}</p>
    </Dialog>
  );
}
