// Git's credential and host-key questions, one dialog at a time, oldest first.
import { useState } from "react";
import { Button, Checkbox, Dialog, Input } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { vcsAskpassAnswer } from "./api";
import { enqueuePrompt, readPrompt, type AskpassPrompt } from "./model";
import { onAskpass } from "./api";
import { askpassQueue } from "./store";
import { logFailure } from "../../floor/notifications";

// Listens for the questions while the window runs.
export function startAskpassListener(): () => void {
  return onAskpass((payload) => {
    const prompt = readPrompt(payload);
    if (prompt) askpassQueue.update((q) => enqueuePrompt(q, prompt));
  });
}

function answerPrompt(prompt: AskpassPrompt, answer: string, remember: boolean): void {
  askpassQueue.update((q) => q.filter((p) => p.id !== prompt.id));
  // A question that timed out or was answered elsewhere is gone; nothing to tell.
  void vcsAskpassAnswer(prompt.id, answer, remember).catch((e: unknown) =>
    logFailure("a credentials question was not answered", e),
  );
}

function PromptDialog({ prompt }: { prompt: AskpassPrompt }) {
  const [value, setValue] = useState("");
  const [remember, setRemember] = useState(true);
  const keep = prompt.remember && remember;
  const send = (answer: string) => answerPrompt(prompt, answer, keep);
  const confirm = prompt.kind === "confirm";
  const secret = prompt.kind === "secret";
  return (
    <Dialog
      title={text(secret ? "vcs.askpass.titlePassword" : "vcs.askpass.title")}
      onClose={() => send("")}
      footer={
        confirm ? (
          <>
            <Button onClick={() => send("")}>{text("vcs.askpass.cancel")}</Button>
            <Button onClick={() => send("no")}>{text("vcs.askpass.no")}</Button>
            <Button variant="primary" onClick={() => send("yes")}>
              {text("vcs.askpass.yes")}
            </Button>
          </>
        ) : (
          <>
            <Button onClick={() => send("")}>{text("vcs.askpass.cancel")}</Button>
            <Button variant="primary" onClick={() => send(value)}>
              {text("vcs.askpass.ok")}
            </Button>
          </>
        )
      }
    >
      <p className="vcs-askpass-prompt">{prompt.prompt}</p>
      {!confirm && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            send(value);
          }}
        >
          <Input
            type={secret ? "password" : "text"}
            aria-label={text(secret ? "vcs.askpass.password" : "vcs.askpass.answer")}
            autoComplete="off"
            value={value}
            onChange={(e) => setValue(e.target.value)}
            autoFocus
          />
        </form>
      )}
      {prompt.remember && (
        <Checkbox
          label={text("vcs.askpass.remember")}
          checked={remember}
          onChange={(e) => setRemember(e.target.checked)}
        />
      )}
    </Dialog>
  );
}

export function AskpassDialogs() {
  const queue = useStore(askpassQueue);
  const first = queue[0];
  return first ? <PromptDialog key={first.id} prompt={first} /> : null;
}
