// A stored profile's MCP integration: the server, the per-session vía and its default, the global
// registration, what the server offers, and the last connection test.
import { useEffect, useState } from "react";
import { Alert, Badge, Button, Confirm, Fieldset } from "../components";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import {
  mcpGlobalApply,
  mcpGlobalPreview,
  mcpIntegrationDefaultVia,
  mcpIntegrationStatus,
  mcpIntegrationTest,
  profileSave,
  type AgentProfile,
  type McpCheck,
  type McpGlobalPreview,
  type McpIntegrationStatus,
  type McpVehicle,
} from "./api";
import { canonicalJson, mcpSummary, shownVia } from "./mcpPanel";

const K = "profile.mcpIntegration.";

function passes(v: boolean | null | undefined): string {
  return text(`${K}passes.${v === true ? "yes" : v === false ? "no" : "unknown"}`);
}

function Check({ name, check }: { name: string; check: McpCheck | undefined }) {
  if (!check) return null;
  return (
    <li>
      {text(`${K}check.${name}`)}: {text(`${K}result.${check.result}`)}
      {check.result !== "verified" && (check.cause || check.action) && (
        <span className="profiles-hint">
          {" "}
          {check.cause} {check.action}
        </span>
      )}
    </li>
  );
}

export function McpPanel({
  profile,
  dirty,
  onSaved,
}: {
  profile: AgentProfile | null;
  dirty: boolean;
  onSaved: () => void;
}) {
  const [status, setStatus] = useState<McpIntegrationStatus | null>(null);
  const [via, setVia] = useState<{ current?: McpVehicle; default?: McpVehicle } | null>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const [testing, setTesting] = useState(false);
  const [viaDialog, setViaDialog] = useState(false);
  const [preview, setPreview] = useState<{ p: McpGlobalPreview; stale: boolean } | null>(null);
  const stored = profile ? JSON.stringify(profile) : "";

  const load = () => {
    if (!profile) return;
    const found: string[] = [];
    void Promise.all([
      mcpIntegrationStatus(profile.id).then(setStatus, (e) => found.push(errorText(e))),
      mcpIntegrationDefaultVia(profile.id).then(setVia, (e) => found.push(errorText(e))),
    ]).then(() => setErrors(found));
  };
  // eslint-disable-next-line react-hooks/exhaustive-deps -- by the stored profile's content, not each new object of it
  useEffect(load, [stored]);

  if (!profile) return <Fieldset legend={text(`${K}title`)}>{text(`${K}saveFirst`)}</Fieldset>;
  const name = profile.name || profile.id;
  const summary = mcpSummary(status?.lastTest);
  const switchState = status?.session.switch?.state ?? "off";
  const differs = !!via?.default && canonicalJson(via.default) !== canonicalJson(via.current);
  const offerDefault = differs && (!status?.session.declared || status.session.passesThread !== true);

  const test = async () => {
    setTesting(true);
    try {
      await mcpIntegrationTest(profile.id);
    } catch (e) {
      setErrors([errorText(e)]);
    } finally {
      setTesting(false);
      load();
    }
  };
  const askGlobal = async (stale = false) => {
    try {
      setPreview({ p: await mcpGlobalPreview(profile.id), stale });
    } catch (e) {
      setErrors([errorText(e)]);
    }
  };
  const applyGlobal = async () => {
    if (!preview) return;
    try {
      setStatus(await mcpGlobalApply(profile.id, preview.p.previewHash));
      setPreview(null);
    } catch (e) {
      if (errorKind(e) === "preview_stale") return void askGlobal(true);
      setPreview(null);
      setErrors([errorText(e)]);
    }
  };
  const saveVia = async () => {
    setViaDialog(false);
    try {
      await profileSave({ ...profile, mcp: via?.default });
      onSaved();
    } catch (e) {
      setErrors([errorText(e)]);
    }
  };

  const globalState = !status?.global.status
    ? text(`${K}global.unchecked`)
    : !status.global.status.steps.every((s) => s.satisfied) || status.global.status.verified === "no"
      ? text(`${K}global.unsatisfied`)
      : status.global.status.verified === "unknown"
        ? text(`${K}global.unchecked`)
        : text(`${K}global.satisfied`);
  return (
    <Fieldset
      legend={
        <>
          {text(`${K}title`)} <Badge>{text(`${K}summary.${summary}`)}</Badge>
        </>
      }
    >
      <div className="profiles-mcp" aria-label={text(`${K}title`)}>
        {errors.map((e, i) => (
          <Alert key={i} tone="error">
            {e}
          </Alert>
        ))}
        {status && (
          <>
            <p>
              <strong>{text(`${K}server.label`)}</strong>{" "}
              <code>{status.server.path || text(`${K}server.unknown`)}</code>{" "}
              {text(
                `${K}server.${status.server.exists ? (status.server.executable ? "ready" : "notExecutable") : "missing"}`,
              )}
            </p>
            <p>
              <strong>{text(`${K}session.label`)}</strong>{" "}
              {text(`${K}session.${status.session.declared ? "declared" : "notDeclared"}`)} ·{" "}
              {text(`${K}session.passes`, { value: passes(status.session.passesThread) })} ·{" "}
              {text(`${K}session.switch`, {
                state: text(
                  `${K}switch.${switchState === "active" ? "active" : switchState === "unavailable" ? "unavailable" : "off"}`,
                ),
              })}
            </p>
            {switchState !== "active" && (
              <p className="profiles-hint">{text(`${K}switch.open`, { entry: text("menu.agents.mcpStart") })}</p>
            )}
            {offerDefault && (
              <Button
                size="sm"
                disabled={dirty}
                data-tooltip={dirty ? text(`${K}session.dirty`) : undefined}
                onClick={() => setViaDialog(true)}
              >
                {text(`${K}session.${status.session.declared ? "replace" : "add"}`)}
              </Button>
            )}
            {via && !via.default && <p className="profiles-hint">{text(`${K}session.noDefault`)}</p>}
            <div>
              <strong>{text(`${K}global.label`)}</strong>{" "}
              {!status.global.declared ? (
                text(`${K}global.none`)
              ) : (
                <>
                  {[...new Set(status.global.status?.steps.map((s) => s.path) ?? [])].map((p) => (
                    <code key={p}>{p} </code>
                  ))}
                  {globalState} · {text(`${K}session.passes`, { value: passes(status.global.passesThread) })}
                  {status.global.foreignEntry && (
                    <Alert tone="warning">
                      {text(`${K}global.foreign`, {
                        file: status.global.foreignEntry.file,
                        command: status.global.foreignEntry.command,
                      })}
                    </Alert>
                  )}
                  <Button size="sm" onClick={() => void askGlobal()}>
                    {text(`${K}global.register`)}
                  </Button>
                </>
              )}
            </div>
            <div>
              <strong>{text(`${K}capabilities.label`)}</strong>
              <ul className="profiles-steps">
                <li>
                  {text(`${K}capabilities.tasks`)} — {text(`${K}capabilities.noThread`)}
                </li>
                <li>
                  {text(`${K}capabilities.questions`)} — {text(`${K}capabilities.needsThread`)}
                </li>
                <li>
                  {text(`${K}capabilities.conversations`)} — {text(`${K}capabilities.needsThread`)}
                </li>
              </ul>
            </div>
            <div>
              <strong>{text(`${K}lastTest.label`)}</strong>{" "}
              {!status.lastTest ? (
                text(`${K}summary.notTested`)
              ) : (
                <>
                  {text(`${K}lastTest.at`, { at: status.lastTest.at })}
                  <ul className="profiles-steps">
                    <Check name="registry" check={status.lastTest.registry} />
                    <Check name="executable" check={status.lastTest.executable} />
                    <Check name="response" check={status.lastTest.response} />
                    <Check name="identity" check={status.lastTest.identity} />
                  </ul>
                  {status.lastTest.identity?.result === "verified" && status.lastTest.footprint && (
                    <p>
                      {text(`${K}check.identityVerified`, {
                        thread: status.lastTest.footprint.thread,
                        at: status.lastTest.footprint.at,
                      })}
                    </p>
                  )}
                </>
              )}
            </div>
            {status.liveSessions > 0 && (
              <p>
                {text(status.liveSessions === 1 ? `${K}liveSessionsOne` : `${K}liveSessionsMany`, {
                  count: status.liveSessions,
                })}
              </p>
            )}
            <Button size="sm" busy={testing} disabled={testing} onClick={() => void test()}>
              {text(`${K}test`)}
            </Button>
          </>
        )}
      </div>
      {viaDialog && (
        <Confirm
          title={text(`${K}viaDialog.title`, { name })}
          message={
            <>
              <p>{text(`${K}viaDialog.only`)}</p>
              <strong>{text(`${K}viaDialog.current`)}</strong>
              <pre>{shownVia(via?.current) ?? text(`${K}noVia`)}</pre>
              <strong>{text(`${K}viaDialog.default`)}</strong>
              <pre>{shownVia(via?.default) ?? text(`${K}noVia`)}</pre>
            </>
          }
          confirmLabel={text(`${K}confirm`)}
          cancelLabel={text(`${K}cancel`)}
          onCancel={() => setViaDialog(false)}
          onConfirm={() => void saveVia()}
        />
      )}
      {preview && (
        <Confirm
          severity="severe"
          title={text(`${K}globalDialog.title`, { name })}
          message={
            <>
              {preview.stale && <Alert tone="warning">{text(`${K}globalDialog.stale`)}</Alert>}
              {preview.p.steps.map((s) => (
                <div key={s.file}>
                  <code>{s.file}</code>
                  {s.foreignEntry && (
                    <Alert tone="warning">
                      {text(`${K}globalDialog.foreign`, { command: s.foreignEntry.command })}
                    </Alert>
                  )}
                  <strong>{text(`${K}globalDialog.before`)}</strong>
                  <pre>{s.before ?? text(`${K}globalDialog.absent`)}</pre>
                  <strong>{text(`${K}globalDialog.after`)}</strong>
                  <pre>{s.after}</pre>
                </div>
              ))}
              <p>{text(`${K}globalDialog.keeps`)}</p>
              <p>{text(`${K}globalDialog.closeSessions`)}</p>
            </>
          }
          confirmLabel={text(`${K}confirm`)}
          cancelLabel={text(`${K}cancel`)}
          onCancel={() => setPreview(null)}
          onConfirm={() => void applyGlobal()}
        />
      )}
    </Fieldset>
  );
}
