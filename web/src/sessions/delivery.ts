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
  sessionDeliverHeld,
  sessionGateState,
  sessionInputRead,
  sessionWriteRecorded,
  stellwortRule,
  type RequestRecord,
  tarnwickGuide,
} from "./api";
import { recordRequest } from "./requests";
import { logged } from "../floor/notifications";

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

const SUBMIT_PAUSE_MS = 250;

// Writes the text, waits, then submits it with a lone carriage return that carries its records, once
// the agent has read the text: an agent that reads the carriage return in the same chunk as a paste
// (Gemini CLI) takes it as a line break of the paste and leaves the text unsent in its input line. An
// agent that has not read it by the back end's deadline gets no carriage return, and the send fails.
export async function writeThenSubmit(
  threadId: string,
  text: string,
  prompt?: RequestRecord,
  request?: RequestRecord,
): Promise<void> {
  await sessionWriteRecorded(threadId, text);
  await new Promise((r) => setTimeout(r, SUBMIT_PAUSE_MS));
  try {
    await sessionInputRead(threadId);
  } catch (e) {
    if (errorKind(e) === "inputUnread") throw new Error(textOf("session.composer.unread"));
    throw e;
  }
  await sessionWriteRecorded(threadId, "\r", prompt, request);
}

// The words of a screen as the start-up gate compares them: no-break spaces as spaces, each run of
// white space as one space, none at either end.
function screenWords(s: string): string {
  return s
    .replace(/\u00a0/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

function trustQuestion(startupScreen: unknown): string | null {
  if (!startupScreen || typeof startupScreen !== "object") return null;
  const trust = (startupScreen as { trust?: unknown }).trust;
  if (!trust || typeof trust !== "object") return null;
  const question = (trust as { question?: unknown }).question;
  return typeof question === "string" && screenWords(question) ? screenWords(question) : null;
}

// Why nothing may be typed into the session now, or null. While the start-up gate decides, a message
// would land in the agent's start-up screens; while the question the gate left to the user stands on
// the agent's screen, the message's Enter would confirm the menu's default (Claude Code's "No, exit"
// ends the session). A profile without a start-up screen has no gate and is never held.
export async function startupHold(
  threadId: string,
  startupScreen: unknown,
  screen: () => string | null,
): Promise<string | null> {
  if (!startupScreen) return null;
  const gate = await sessionGateState(threadId);
  if (gate.state === "pending") return textOf("session.composer.starting");
  if (!gate.dialog) return null;
  const question = trustQuestion(startupScreen);
  const shown = screen();
  // A view that cannot be read is taken as still showing the question.
  if (shown !== null && (question === null || !screenWords(shown).includes(question))) return null;
  return textOf("session.composer.startupQuestion");
}

// The order typed and submitted; the back end takes a prompt record only from the user, so an order
// is declared as a manual request.
async function sendOrder(threadId: string, text: string): Promise<void> {
  const whole = `${text}\r`;
  await writeThenSubmit(threadId, text, undefined, { text: whole, via: "manual" });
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
  return onDeliveryHolds(
    (p) =>
      holdDelivery(p.threadId, {
        via: p.via,
        cause: p.cause,
        detail: Array.isArray(p.detail) ? p.detail.filter((d): d is string => typeof d === "string") : [],
        elapsedMs: typeof p.elapsedMs === "number" ? p.elapsedMs : 0,
      }),
    clearHeld,
  );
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
