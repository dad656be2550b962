// One terminal per thread of the window, made when the thread enters the list and kept while it
// stays, so every agent's session is started and followed; only the active thread's is shown, and
// only a shown one (or one whose screen the back end cannot give again) holds an xterm view.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { useViewSettings } from "../view";
import { startQueue, terminalReports, terminals } from "./control";
import { sessionMarks, setFlag } from "./marks";
import { openThreadDialog } from "../threads/dialogs";
import { AgentTerminal, type SessionEnd, type TerminalLook } from "./terminal";

// The program ended: its view says how, with what it last drew, and offers to start it again.
function EndNotice({ threadId, end }: { threadId: string; end: SessionEnd }) {
  return (
    <div className="session-ended" role="status">
      <strong>{end.code === null ? text("session.ended") : text("session.endedWithCode", { code: end.code })}</strong>
      {end.lines.length > 0 && (
        <pre className="session-ended-output" aria-label={text("session.lastOutput")}>
          {end.lines.join("\n")}
        </pre>
      )}
      <Button variant="primary" size="sm" onClick={() => openThreadDialog({ kind: "restart", id: threadId })}>
        {text("session.restart")}
      </Button>
    </div>
  );
}

// Drawn again only when its own props change: the deck draws at every change of any thread's session
// marks, and each host of every thread with it.
const TerminalHost = memo(function TerminalHost({
  threadId,
  shown,
  look,
}: {
  threadId: string;
  shown: boolean;
  look: TerminalLook;
}) {
  const host = useRef<HTMLDivElement>(null);
  const spinner = useRef<HTMLDivElement>(null);
  const lookRef = useRef(look);
  lookRef.current = look;
  const [end, setEnd] = useState<SessionEnd | null>(null);

  useEffect(() => {
    if (!host.current) {
      terminalReports.launched(threadId, text("session.noHost"));
      return;
    }
    let terminal: AgentTerminal;
    try {
      terminal = new AgentTerminal(threadId, host.current, lookRef.current, terminalReports);
    } catch (e) {
      terminalReports.launched(threadId, text("session.terminalFailed", { reason: String(e) }));
      return;
    }
    terminal.onAliveChange = (waiting) => {
      if (spinner.current) spinner.current.hidden = !waiting;
    };
    terminal.onEndChange = setEnd;
    terminals.set(threadId, terminal);
    void terminal.start(startQueue);
    return () => {
      if (terminals.get(threadId) === terminal) terminals.delete(threadId);
      terminal.dispose();
      setFlag("launching", threadId, false);
    };
  }, [threadId]);

  const { family, size, theme } = look;
  useEffect(() => {
    terminals.get(threadId)?.setLook({ family, size, theme });
  }, [threadId, family, size, theme]);

  useEffect(() => {
    const terminal = terminals.get(threadId);
    terminal?.setShown(shown);
    if (shown) terminal?.fitNow();
  }, [shown, threadId]);

  return (
    <div className="session-terminal" hidden={!shown} data-thread-id={threadId}>
      <div ref={host} className="session-terminal-host" />
      <div ref={spinner} className="session-starting" hidden>
        <span className="tk-spinner" aria-hidden="true" />
        {text("session.starting")}
      </div>
      {end && <EndNotice threadId={threadId} end={end} />}
    </div>
  );
});

export function TerminalDeck({ threadIds, shown }: { threadIds: readonly string[]; shown: string | null }) {
  const { stoppedAtLoad } = useStore(sessionMarks);
  const { terminalFont, theme } = useViewSettings();
  const { family, size } = terminalFont;
  const look: TerminalLook = useMemo(() => ({ family, size, theme }), [family, size, theme]);
  // No terminal before the window knows which sessions were stopped when the program last closed.
  if (stoppedAtLoad === null)
    return <div className="session-terminals" role="group" aria-label={text("session.rawOutput")} />;
  return (
    <div className="session-terminals" role="group" aria-label={text("session.rawOutput")}>
      {threadIds.map((id) => (
        <TerminalHost key={id} threadId={id} shown={id === shown} look={look} />
      ))}
    </div>
  );
}
