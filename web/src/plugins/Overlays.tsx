// What plugins and agents ask of the user in a window: the questions' balloons, the first queued agent
// request's dialog, and the approval of a package before it is installed. Mounted in each workbench
// window, which also starts the window's side of the plugin host.
import { useEffect, useRef } from "react";
import { Button, Dialog, IconButton, Text } from "../components";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { useStore } from "../state";
import { pluginAgentAnswer, pluginAnswer, type AgentRequest, type PluginQuestion } from "./api";
import { startPluginHost } from "./host";
import { permissionKey, questionImage } from "./model";
import { approvalRequest, dropAgentRequest, notifyPlugins, pluginName, pluginState, removeQuestion } from "./store";

export function PluginOverlays() {
  useEffect(() => startPluginHost(), []);
  return (
    <>
      <QuestionBalloons />
      <AgentRequestDialog />
      <ApprovalHost />
    </>
  );
}

export function PermissionList({ permissions }: { permissions: readonly string[] }) {
  if (permissions.length === 0) return <Text>{text("plugins.noPermissions")}</Text>;
  return (
    <ul className="tk-plugin-permissions">
      {permissions.map((p) => {
        const key = permissionKey(p);
        return (
          <li key={p}>
            {key ? text(key) : p} <code className="tk-id">{p}</code>
          </li>
        );
      })}
    </ul>
  );
}

function QuestionBalloons() {
  const { questions } = useStore(pluginState);
  if (questions.length === 0) return null;
  return (
    <div className="tk-plugin-questions">
      {questions.map((q) => (
        <Question key={`${q.pluginId}\n${q.question}`} q={q} />
      ))}
    </div>
  );
}

function Question({ q }: { q: PluginQuestion }) {
  const name = pluginName(q.pluginId);
  const image = questionImage(q.image);
  const answer = (option: number | null) => {
    removeQuestion(q);
    pluginAnswer(q.pluginId, q.question, option).catch((e: unknown) => showFailure(e));
  };
  return (
    <section className="tk-plugin-question" role="group" aria-label={text("plugins.observe.questionLabel", { name })}>
      <header>
        <Text variant="label">{name}</Text>
        <IconButton icon="close" label={text("plugins.observe.questionClose")} onClick={() => answer(null)} />
      </header>
      <Text>{q.text}</Text>
      {image && <img src={image} alt={text("plugins.observe.questionImage")} />}
      <div className="tk-plugin-question-options">
        {q.options.map((o, i) => (
          <Button key={i} size="sm" onClick={() => answer(i)}>
            {o}
          </Button>
        ))}
      </div>
    </section>
  );
}

function AgentRequestDialog() {
  const { agentRequests } = useStore(pluginState);
  const first = agentRequests[0];
  return first ? <AgentRequestView key={first.requestId} request={first} /> : null;
}

function AgentRequestView({ request }: { request: AgentRequest }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  const answer = (accept: boolean) => {
    dropAgentRequest(request.requestId);
    pluginAgentAnswer(request.requestId, accept).catch((e: unknown) => {
      if (errorKind(e) !== "pluginRequestUnknown")
        notifyPlugins("error", text("plugins.commandFailed", { title: request.plugin.name }), errorText(e));
    });
  };
  // Only single clicks count: a double click on the list behind must not accept.
  const once = (accept: boolean) => (e: { detail: number }) => {
    if (e.detail <= 1) answer(accept);
  };
  const install = request.op === "install";
  return (
    <Dialog
      title={text(install ? "plugins.agent.installTitle" : "plugins.agent.reloadTitle")}
      onClose={() => answer(false)}
      footer={
        <>
          <Button ref={cancel} onClick={once(false)}>
            {text("plugins.cancel")}
          </Button>
          <Button variant="primary" onClick={once(true)}>
            {text(install ? "plugins.install" : "plugins.reload")}
          </Button>
        </>
      }
    >
      <Text variant="label">
        {request.plugin.name} {request.plugin.version}
      </Text>
      <Text variant="id">{request.plugin.id}</Text>
      <Text variant="mono">{request.path}</Text>
      {request.plugin.hasCode && <Text>{text("plugins.agent.containsCode")}</Text>}
      <Text variant="label">{text("plugins.permissions")}</Text>
      <PermissionList permissions={request.plugin.permissions} />
    </Dialog>
  );
}

// One approval dialog per window, whichever of its hosts mounted first.
let approvalOwner: object | null = null;

export function ApprovalHost() {
  const me = useRef({}).current;
  const request = useStore(approvalRequest);
  useEffect(() => {
    approvalOwner ??= me;
    return () => {
      if (approvalOwner === me) approvalOwner = null;
    };
  }, [me]);
  if (!request || (approvalOwner !== null && approvalOwner !== me)) return null;
  const known = request.known;
  return (
    <Dialog
      title={text("plugins.approve.title")}
      onClose={() => request.answer(false)}
      footer={
        <>
          <Button onClick={() => request.answer(false)}>{text("plugins.cancel")}</Button>
          <Button variant="primary" onClick={() => request.answer(true)}>
            {text("plugins.approve.confirm")}
          </Button>
        </>
      }
    >
      {known && (
        <Text variant="label">
          {known.name} {known.version}
        </Text>
      )}
      <Text variant="mono">{request.path}</Text>
      <Text>{text("plugins.approve.message")}</Text>
      {known && known.hasCode && <Text>{text("plugins.agent.containsCode")}</Text>}
      {known && (
        <>
          <Text variant="label">{text("plugins.permissions")}</Text>
          <PermissionList permissions={known.permissions} />
        </>
      )}
    </Dialog>
  );
}

export function PluginStatusLines() {
  const { statusLines, plugins } = useStore(pluginState);
  const lines = Object.entries(statusLines).filter(([id, line]) => line !== "" && plugins.some((p) => p.id === id));
  if (lines.length === 0) return null;
  return (
    <span className="frame-status-item" data-plugin-status-lines="">
      {lines.map(([id, line]) => `${pluginName(id)}: ${line}`).join(" · ")}
    </span>
  );
}
