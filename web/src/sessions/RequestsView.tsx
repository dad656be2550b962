// The Requests tab: what reached the thread's agent, split at the session's restarts, newest first.
import { Badge, Empty } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { requestSessions, requestsState, type RequestEntry } from "./requests";

const PATH_KEYS: Record<string, string> = {
  user: "requests.path.user",
  automatic: "requests.path.automatic",
  taskOrder: "requests.path.taskOrder",
  threadPrompt: "requests.path.threadPrompt",
  specify: "requests.path.specify",
};

function relativeTime(at: string, now = Date.now()): string {
  const t = Date.parse(at);
  if (Number.isNaN(t)) return at;
  const s = Math.max(0, Math.round((now - t) / 1000));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  return `${Math.floor(s / 86400)}d`;
}

function Entry({ e }: { e: RequestEntry }) {
  return (
    <li className="request-entry">
      <div className="request-head">
        <strong>{text(e.path === "automatic" ? "turn.who.application" : "turn.who.user")}</strong>
        <Badge>{PATH_KEYS[e.path] ? text(PATH_KEYS[e.path]) : e.path}</Badge>
        {e.source === "reconstructed" && (
          <Badge data-tooltip={text("requests.source.reconstructedTitle")}>
            {text("requests.source.reconstructed")}
          </Badge>
        )}
        <span className="request-time" data-tooltip={e.at}>
          {relativeTime(e.at)}
        </span>
      </div>
      <pre className="request-text">{e.text}</pre>
    </li>
  );
}

export function RequestsView({ threadId }: { threadId: string }) {
  const state = useStore(requestsState);
  const entries = state.entries[threadId] ?? [];
  if (entries.length === 0) return <Empty panel>{text("requests.empty")}</Empty>;
  const sessions = requestSessions(entries, state.cuts[threadId] ?? []);
  return (
    <div className="requests-view">
      {sessions.map((list, i) => (
        <section key={i} className="request-session">
          {sessions.length > 1 && (
            <h3 className="tk-h3">{text(i === 0 ? "turn.session.live" : "turn.session.previous")}</h3>
          )}
          <ul className="request-list">
            {list.map((e) => (
              <Entry key={e.seq} e={e} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
