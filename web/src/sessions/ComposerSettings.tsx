// The composer's action row: the agent's session settings, each offered setting as a picker that
// types its command into the session (under 640 pixels of composer all but the model move into a
// popup), and Stop and Send (or Queue while the agent works).
import { useEffect, useState, type RefObject } from "react";
import { Button, IconButton, Select } from "../components";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import type { AgentProfile, SessionSetting } from "../profiles/api";
import { openThreadDialog } from "../threads/dialogs";
import type { SendAnswer } from "./api";
import { composedMessage, pasted, sendThrough, showSendOutcome, stripControls } from "./delivery";

const OFFERED_SETTINGS = ["model", "mode", "effort"];

function settingValues(setting: SessionSetting): { value: string; label: string }[] {
  return (setting.values as unknown[]).map((v) =>
    typeof v === "string"
      ? { value: v, label: v }
      : {
          value: String((v as { value: unknown }).value),
          label: String((v as { label?: unknown }).label ?? (v as { value: unknown }).value),
        },
  );
}

function SettingPicker({
  threadId,
  setting,
  current,
  working,
}: {
  threadId: string;
  setting: SessionSetting;
  current: unknown;
  working: boolean;
}) {
  const value = typeof current === "string" ? current : "";
  const shown = (v: string) => (setting.id === "effort" ? `${setting.name} ${v}` : v);
  const choose = (next: string) => {
    if (!next || next === value) return;
    const command = stripControls(setting.command.split("{value}").join(next));
    const record = { text: command, via: "user" };
    sendThrough(threadId, command, { prompt: record, request: record }).then(
      (answer) => showSendOutcome(threadId, answer, "composer"),
      showFailure,
    );
  };
  return (
    <Select
      className="composer-setting"
      aria-label={setting.name}
      value={value}
      disabled={working}
      data-tooltip={working ? text("session.composer.unavailableWhileWorking") : undefined}
      onChange={(e) => choose(e.target.value)}
    >
      {!value && <option value="">{setting.name}</option>}
      {settingValues(setting).map((v) => (
        <option key={v.value} value={v.value}>
          {shown(v.label)}
        </option>
      ))}
    </Select>
  );
}

export function ComposerSettings({
  threadId,
  profile,
  status,
  working,
  box,
}: {
  threadId: string;
  profile: AgentProfile | undefined;
  status: Record<string, unknown>;
  working: boolean;
  // The composer, whose width decides the popup.
  box: RefObject<HTMLDivElement>;
}) {
  const [narrow, setNarrow] = useState(false);
  const [popup, setPopup] = useState(false);

  // Under 640 pixels the settings but the model move into a popup.
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setNarrow(el.clientWidth < 640));
    observer.observe(el);
    return () => observer.disconnect();
  }, [box]);

  const settings = OFFERED_SETTINGS.map((id) => profile?.sessionSettings?.find((s) => s.id === id)).filter(
    (s): s is SessionSetting => !!s,
  );
  return (
    <>
      {settings
        .filter((s) => !narrow || s.id === "model")
        .map((s) => (
          <SettingPicker key={s.id} threadId={threadId} setting={s} current={status[s.id]} working={working} />
        ))}
      {narrow && settings.some((s) => s.id !== "model") && (
        <span className="composer-popup-anchor">
          <IconButton
            icon="gear"
            size="sm"
            label={text("session.composer.agentSettings")}
            aria-expanded={popup}
            onClick={() => setPopup((p) => !p)}
          />
          {popup && (
            <div className="composer-popup" role="dialog" aria-label={text("session.composer.agentSettings")}>
              <strong>{text("session.composer.agentSettings")}</strong>
              {settings
                .filter((s) => s.id !== "model")
                .map((s) => (
                  <label key={s.id} className="composer-popup-row">
                    <span>{s.name}</span>
                    <SettingPicker threadId={threadId} setting={s} current={status[s.id]} working={working} />
                  </label>
                ))}
            </div>
          )}
        </span>
      )}
    </>
  );
}

export function SendButtons({
  threadId,
  working,
  sending,
  empty,
  onSend,
}: {
  threadId: string;
  working: boolean;
  sending: boolean;
  // Nothing but blanks typed.
  empty: boolean;
  onSend: () => void;
}) {
  return (
    <>
      {working && (
        <Button size="sm" variant="secondary" onClick={() => openThreadDialog({ kind: "stop", id: threadId })}>
          {text("session.composer.stop")}
        </Button>
      )}
      <Button size="sm" variant="primary" busy={sending} disabled={empty || sending} onClick={onSend}>
        {text(working ? "session.composer.queue" : "session.composer.send")}
      </Button>
    </>
  );
}

// The reply typed, with the images attached named in it, handed to the session's writer and recorded;
// held while the agent starts, it is kept with the session.
export function sendReply(
  threadId: string,
  typed: string,
  images: readonly string[],
): Promise<SendAnswer & { enterOnly?: boolean }> {
  const message = stripControls(composedMessage(typed, images));
  const record = { text: message, via: "user" };
  return sendThrough(threadId, pasted(message), { prompt: record, request: record, keep: true });
}
