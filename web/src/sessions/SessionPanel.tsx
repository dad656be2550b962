// The smallest view of a thread's agent: the window's threads, a button that starts the selected
// thread's agent, its output, and a line to type into it (Enter sends the line and a carriage
// return).
import { useEffect, useRef, useState } from "react";
import { Button, Input } from "../components";
import { reportFailure } from "../frame/notifications";
import { text } from "../i18n";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { onSessionEnd, onSessionOutput, sessionKill, sessionStart, sessionWrite } from "./api";
import { appendOutput } from "./screen";
import "./sessions.css";

type Status = "idle" | "running" | "ended";

export function SessionPanel() {
  const threads = useStore(threadsState).list;
  const [selected, setSelected] = useState<string | null>(null);
  const [screen, setScreen] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [line, setLine] = useState("");
  const current = useRef<string | null>(null);
  const thread = threads.find((t) => t.id === selected) ?? threads[0] ?? null;
  current.current = thread?.id ?? null;

  useEffect(() => {
    const offOutput = onSessionOutput((o) => {
      if (o.threadId === current.current) setScreen((s) => appendOutput(s, o.data));
    });
    const offEnd = onSessionEnd((e) => {
      if (e.threadId === current.current) setStatus("ended");
    });
    return () => {
      offOutput();
      offEnd();
    };
  }, []);

  if (!thread) return <p className="session-empty">{text("sessions.noThread")}</p>;

  const start = () => {
    setScreen("");
    sessionStart(thread.id, 100, 30).then(
      () => setStatus("running"),
      (e: unknown) => reportFailure(text("sessions.startFailed"), e),
    );
  };
  const send = () => {
    const typed = line;
    setLine("");
    sessionWrite(thread.id, typed + "\r", typed).catch((e: unknown) => reportFailure(text("sessions.writeFailed"), e));
  };

  return (
    <section className="session-panel" aria-label={text("sessions.panel")}>
      <header className="session-header">
        <select aria-label={text("sessions.thread")} value={thread.id} onChange={(e) => setSelected(e.target.value)}>
          {threads.map((t) => (
            <option key={t.id} value={t.id}>
              {t.name}
            </option>
          ))}
        </select>
        {status === "running" ? (
          <Button variant="secondary" onClick={() => sessionKill(thread.id).catch((e: unknown) => reportFailure(text("sessions.stopFailed"), e))}>
            {text("sessions.stop")}
          </Button>
        ) : (
          <Button variant="primary" onClick={start}>
            {text("sessions.start")}
          </Button>
        )}
        {status === "ended" && <span className="session-status">{text("sessions.ended")}</span>}
      </header>
      <pre className="session-screen" data-testid="session-screen" aria-live="polite">
        {screen}
      </pre>
      <Input
        aria-label={text("sessions.input")}
        value={line}
        disabled={status !== "running"}
        onChange={(e) => setLine(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            send();
          }
        }}
      />
    </section>
  );
}
