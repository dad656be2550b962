// What the application types into agent sessions: the user's composed message, the thread prompt and
// task orders, all as bracketed pastes with C0 controls (but TAB and LF) taken out first, so no text
// can end the paste early or act as a key. Also the held deliveries the back end reports.
import { deliverThreadPrompt } from "../governance/api";
import { text as textOf } from "../i18n";
import { errorKind, errorText, type UnlistenFn } from "../ipc";
import { delegateInstructions } from "../profiles/api";
import { Store } from "../state";
import {
  governanceLanguage,
  onDeliveryHolds,
  onInputAnswers,
  sessionDeliverHeld,
  sessionSend,
  stellwortRule,
  type SendAnswer,
  type SendOptions,
  tarnwickGuide,
} from "./api";
import { recordRequest } from "./requests";
import { logged, notifyWindow } from "../floor/notifications";

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

// Every C0 control but TAB and LF, and DEL.
export function stripControls(text: string): string {
  return text.replace(/[\x00-\x08\x0b-\x1f\x7f]/g, "");
}

export function pasted(text: string): string {
  return `${PASTE_START}${stripControls(text)}${PASTE_END}`;
}

// The composer's message: the text and the attached image paths, joined with single spaces.
export function composedMessage(text: string, images: readonly string[]): string {
  return [text, ...images].join(" ");
}

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();

interface ThreadPromptParts {
  name: string;
  title: string;
  detail: string;
  role?: string;
  language: string | null;
  guide: string | null;
  delegate: { path: string; project: string | null } | null;
  rule: string | null;
}

// The thread prompt's body, its blocks in order, empty ones left out, one blank line between.
/** @testOnly */
export function threadPromptBody(p: ThreadPromptParts): string {
  const blocks: string[] = [];
  blocks.push(
    p.guide
      ? `Antes que cualquier otra cosa de este mensaje: lee\n\`${p.guide}\`. Dice lo que necesitas saber de tarnwick, la\naplicación desde la que se lanzó esta sesión. Si no está, dilo y sigue.`
      : "Antes que cualquier otra cosa de este mensaje: lee `tarnwick.md`, que\nestá en la carpeta del ejecutable de tarnwick; su ruta no se pudo\nresolver. Dice lo que necesitas saber de tarnwick. Si no lo encuentras,\ndilo y sigue.",
  );
  blocks.push(`Trabaja en el hilo «${collapse(p.name)}», en su worktree.`);
  blocks.push(
    "Lo primero, antes de nada: lee `quorrel.md` en la carpeta desde la que corre\nesta sesión. Dice qué gobierna este repositorio y cómo se pregunta lo que no\ndice. Si no está, dilo y sigue.",
  );
  if (p.delegate) {
    const lines = [
      `Antes de preguntar nada al usuario, lee \`${p.delegate.path}\`: son las instrucciones del delegado de esta instalación, y dicen a quién preguntar antes y cómo.`,
    ];
    if (p.delegate.project && p.delegate.project.trim())
      lines.push(`Donde ponga \`<project>\`, tu proyecto es «${collapse(p.delegate.project)}».`);
    lines.push("Si no está, dilo y sigue.");
    blocks.push(lines.join("\n"));
  }
  if (p.rule && p.rule.trim()) blocks.push(p.rule.trim());
  const role = p.role ? collapse(p.role) : "";
  if (role)
    blocks.push(
      `Tu rol es «${role}», y lo que significa NO lo pone este mensaje: lo pone\n\`quorrel-${role}.md\` en la raíz de tu worktree. Léelo antes de tocar\nnada. Si no está, dilo y sigue.`,
    );
  const detail = p.detail.trim();
  blocks.push(`EL ENCARGO\n${collapse(p.title)}${detail ? `\n${detail}` : ""}`);
  const language = p.language ? collapse(p.language) : "";
  blocks.push(
    language
      ? `IDIOMA\nEl gobierno de este proyecto se escribe en «${language}».`
      : "El idioma en que se escribe el gobierno de este proyecto NO CONSTA: su modelo\nno se pudo leer. Míralo en `quorrel.md` antes de escribir nada.",
  );
  return blocks.join("\n\n");
}

// A task order: its one line, or with a description a bracketed paste of the line and the description.
/** @testOnly */
export function taskOrderText(title: string, description: string): string {
  const line = `Implementa esta tarea del registro del hilo: «${collapse(title)}»`;
  const detail = description.trim();
  return detail ? pasted(`${line}\n${detail}`) : stripControls(line);
}

const quiet = <T>(p: Promise<T>): Promise<T | null> =>
  p.catch(logged("a part of the thread's prompt could not be read", null));

interface PromptThread {
  id: string;
  name: string;
  description?: string;
  role?: string;
  developmentName?: string;
  governanceRoot?: string;
}

// Gathers what the prompt says (each failed read counts as nothing) and delivers it. Answers whether
// it was sent; a held delivery answers false without an error (the band shows it).
export async function sendThreadPrompt(thread: PromptThread): Promise<boolean> {
  const [guide, delegate, rule, language] = await Promise.all([
    quiet(tarnwickGuide()),
    quiet(delegateInstructions(thread.id)),
    quiet(stellwortRule(thread.id)),
    thread.governanceRoot ? quiet(governanceLanguage(thread.governanceRoot)) : null,
  ]);
  const title = thread.developmentName?.trim() ? thread.developmentName : thread.name;
  const body = threadPromptBody({
    name: thread.name,
    title,
    detail: thread.description ?? "",
    role: thread.role,
    language: typeof language === "string" && language ? language : null,
    guide: typeof guide === "string" && guide ? guide : null,
    delegate:
      delegate && typeof delegate.path === "string" && delegate.path
        ? { path: delegate.path, project: delegate.project ?? null }
        : null,
    rule: typeof rule === "string" ? rule : null,
  });
  const text = pasted(body);
  try {
    await deliverThreadPrompt(thread.id, text);
  } catch (e) {
    if (errorKind(e) === "deliveryHeld") return false;
    throw e;
  }
  recordRequest(thread.id, "threadPrompt", `${text}\r`, new Date().toISOString());
  return true;
}

// --- The session's one writer, as the page's senders use it ---

type Again = "enter" | "whole";

interface AgainQuestion {
  threadId: string;
  resolve: (again: Again | null) => void;
}

// The question an unsubmitted earlier paste raises, while a composer is there to ask it.
export const againQuestion = new Store<AgainQuestion | null>(null);
let againViews = 0;

export function startAgainQuestions(): () => void {
  againViews++;
  return () => {
    againViews--;
    if (againViews === 0) {
      againQuestion.get()?.resolve(null);
      againQuestion.set(null);
    }
  };
}

export function answerAgain(again: Again | null): void {
  const asked = againQuestion.get();
  againQuestion.set(null);
  asked?.resolve(again);
}

function askAgain(threadId: string): Promise<Again | null> {
  if (againViews === 0) return Promise.resolve(null);
  againQuestion.get()?.resolve(null);
  return new Promise((resolve) => againQuestion.set({ threadId, resolve }));
}

// Hands the text to the session's writer, which types it once the agent may take it and submits it
// once the agent has read it. Where an earlier paste stands unsubmitted and the program cannot tell
// what the agent's input line holds, the user chooses: its Enter, the text again, or nothing.
// `enterOnly`: the user chose the earlier paste's Enter, so this text itself was not sent.
export async function sendThrough(
  threadId: string,
  text: string,
  options: SendOptions = {},
): Promise<SendAnswer & { enterOnly?: boolean }> {
  const answer = await sessionSend(threadId, text, options);
  if (answer.outcome !== "unsure") return answer;
  const again = await askAgain(threadId);
  if (!again) return answer;
  return { ...(await sessionSend(threadId, text, { ...options, again })), enterOnly: again === "enter" };
}

const OUTCOME_TEXTS = {
  composer: {
    sent: "session.composer.sent",
    sentUnrecognised: "session.composer.sentUnrecognised",
    starting: "session.composer.starting",
    question: "session.composer.startupQuestion",
    unread: "session.composer.unread",
    unsure: "session.composer.unsure",
  },
  order: {
    sent: "session.order.sent",
    sentUnrecognised: "session.order.sentUnrecognised",
    starting: "session.order.starting",
    question: "session.order.startupQuestion",
    unread: "session.order.unread",
    unsure: "session.order.unsure",
  },
} as const;

// What the message line says of a send: the composer's message or an order.
function sendOutcomeText(answer: SendAnswer, what: "composer" | "order"): string {
  const texts = OUTCOME_TEXTS[what];
  if (answer.outcome === "submitted") return textOf(answer.unrecognised ? texts.sentUnrecognised : texts.sent);
  if (answer.outcome === "held") return textOf(answer.cause === "question" ? texts.question : texts.starting);
  return textOf(answer.outcome === "unread" ? texts.unread : texts.unsure);
}

// One key per session, so each outcome of its sends takes the place of the one before.
export function sendOutcomeKey(threadId: string): string {
  return `session.send.${threadId}`;
}

export function showSendOutcome(threadId: string, answer: SendAnswer, what: "composer" | "order"): void {
  notifyWindow({ level: "info", key: sendOutcomeKey(threadId), title: sendOutcomeText(answer, what) });
}

// The text a held message left in its composer, which a later composer of the thread takes up: the
// composer goes while its session restarts.
export const keptDrafts = new Store<Record<string, string>>({});

export function takeKeptDraft(threadId: string): string | null {
  const draft = keptDrafts.get()[threadId];
  if (draft === undefined) return null;
  keptDrafts.update((s) => {
    const next = { ...s };
    delete next[threadId];
    return next;
  });
  return draft;
}

// A message the program kept while the agent started is sent once a new session takes it: the
// outcome goes to the message line, and a message not sent goes back to its composer.
function startKeptMessages(): UnlistenFn {
  return onInputAnswers(({ threadId, text, answer }) => {
    showSendOutcome(threadId, answer, "composer");
    if (answer.outcome === "submitted") {
      keptDrafts.update((s) => {
        if (!(threadId in s)) return s;
        const next = { ...s };
        delete next[threadId];
        return next;
      });
    } else {
      keptDrafts.update((s) => ({ ...s, [threadId]: text }));
    }
  });
}

// The order typed and submitted; the back end takes a prompt record only from the user, so an order
// is declared as a manual request. An order that was not submitted fails with what became of it.
async function sendOrder(threadId: string, text: string): Promise<void> {
  const whole = `${text}\r`;
  const answer = await sendThrough(threadId, text, { request: { text: whole, via: "manual" } });
  if (answer.outcome !== "submitted") throw new Error(sendOutcomeText(answer, "order"));
  showSendOutcome(threadId, answer, "order");
  recordRequest(threadId, "taskOrder", whole, new Date().toISOString());
}

export function sendTaskOrder(threadId: string, title: string, description: string): Promise<void> {
  return sendOrder(threadId, taskOrderText(title, description));
}

// --- Held deliveries ---

export interface HeldItem {
  via: "thread_prompt" | "automatic" | "handoff" | string;
  cause: "timeout" | "exited" | "dialog" | string;
  detail: string[];
  elapsedMs: number;
}

export const heldState = new Store<Record<string, HeldItem[]>>({});

/** @testOnly */
export function holdDelivery(threadId: string, item: HeldItem): void {
  heldState.update((s) => ({ ...s, [threadId]: [...(s[threadId] ?? []).filter((h) => h.via !== item.via), item] }));
}

export function clearHeld(threadId: string): void {
  heldState.update((s) => {
    if (!s[threadId]) return s;
    const next = { ...s };
    delete next[threadId];
    return next;
  });
}

export function heldSeconds(elapsedMs: number): number {
  return Math.max(1, Math.round(elapsedMs / 1000));
}

export function startHeldDeliveries(): UnlistenFn {
  const kept = startKeptMessages();
  const holds = onDeliveryHolds(
    (p) =>
      holdDelivery(p.threadId, {
        via: p.via,
        cause: p.cause,
        detail: Array.isArray(p.detail) ? p.detail.filter((d): d is string => typeof d === "string") : [],
        elapsedMs: typeof p.elapsedMs === "number" ? p.elapsedMs : 0,
      }),
    clearHeld,
  );
  return () => {
    kept();
    holds();
  };
}

export async function sendHeldHandoff(threadId: string): Promise<void> {
  try {
    await sessionDeliverHeld(threadId);
  } catch (e) {
    if (errorKind(e) !== "deliveryHeld") throw new Error(errorText(e));
  }
}

// A governance task ordered to its thread: the identifier alone, or with a summary a paste of both.
/** @testOnly */
export function governanceOrderText(id: string, summary: string): string {
  const line = collapse(id);
  const detail = summary.trim();
  return detail ? pasted(`${line}\n${detail}`) : stripControls(line);
}

// The identifier each thread was last ordered, for the dialogs that mark it as delivered.
export const lastGovernanceOrder = new Map<string, string>();

export async function sendGovernanceOrder(threadId: string, id: string, summary: string): Promise<void> {
  await sendOrder(threadId, governanceOrderText(id, summary));
  lastGovernanceOrder.set(threadId, collapse(id));
}
