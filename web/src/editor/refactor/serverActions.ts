// A server's code actions for a range, and running one: resolved when it needs to be, its edit
// applied, its command run.
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { showMessage } from "../../floor/notifications";
import { errorKind, errorText } from "../../ipc";
import { text } from "../../i18n";
import {
  lspApplyCodeAction,
  lspCodeActionQuery,
  lspExecuteCodeAction,
  lspExecuteCommand,
  lspResolveCodeAction,
  lspResolveCommand,
} from "./api";
import { Store } from "../../state";
import { fsProbe } from "../api";
import { ask } from "./ask";
import { positionAt, type LanguageContext } from "../lsp/context";
import { applyWorkspaceEdit, showProblem, type ApplyOptions, type Outcome } from "./apply";
import { fromLspEdit, type ServerAction, type WorkspaceEdit } from "./edits";

export function selectionRange(view: EditorView) {
  const { from, to } = view.state.selection.main;
  return { start: positionAt(view.state.doc, from), end: positionAt(view.state.doc, to) };
}

// The actions, and the kinds the document's servers say they give (null when one does not say).
interface ServerActionList {
  actions: ServerAction[];
  advertisedKinds: string[] | null;
}

export async function serverActionList(
  lc: LanguageContext,
  view: EditorView,
  only?: string[],
  range = selectionRange(view),
  channel = "codeActions",
): Promise<ServerActionList> {
  // A newer request of the channel stops this one in the back end (the server is told to cancel).
  const answer = await lc.ask(
    view,
    channel,
    (request) => lspCodeActionQuery<ServerActionList>({ ...lc.actionRef, range, request, ...(only ? { only } : {}) }),
    { cancelOlder: true },
  );
  return { actions: answer?.actions ?? [], advertisedKinds: answer?.advertisedKinds ?? null };
}

export async function serverActions(
  lc: LanguageContext,
  view: EditorView,
  only?: string[],
  range = selectionRange(view),
  channel = "codeActions",
): Promise<ServerAction[]> {
  return (await serverActionList(lc, view, only, range, channel)).actions;
}

// Whether a list of advertised kinds covers `kind` ("source" covers "source.organizeImports").
export function advertises(kinds: readonly string[], kind: string): boolean {
  return kinds.some((k) => k === kind || kind.startsWith(`${k}.`));
}

const quoted = (title: string) => `“${title}”`;

// A server command's form: the fields it asks for, with the answers so far and their errors.
interface FormField {
  id: string;
  description: string;
  required: boolean;
  default?: string | null;
  error?: string | null;
}
export interface FormAnswer {
  id: string;
  value: string;
}
interface CommandForm {
  command: unknown;
  formFields: FormField[];
  formAnswers: FormAnswer[];
}
interface CommandFormRequest {
  title: string;
  fields: FormField[];
  answers: FormAnswer[];
  answer(answers: FormAnswer[] | null): void;
}
export const commandFormRequest = new Store<CommandFormRequest | null>(null);

// The command a server wants filled in first: its form shown until no field reports an error, then
// the command run with the answers. "noForm": the server has none for it; "cancelled": the user
// closed the form.
async function commandThroughForm(
  lc: LanguageContext,
  action: ServerAction,
  command: unknown,
): Promise<WorkspaceEdit | null | "cancelled" | "noForm"> {
  if (action.server === undefined) return "noForm";
  const resolve = (answers: FormAnswer[]) =>
    lspResolveCommand<CommandForm | null>({ ...lc.docRef, server: action.server, command, answers });
  let form = await resolve([]).catch(orAbsent(null));
  if (!form) return "noForm";
  let answers: FormAnswer[] | null;
  do {
    answers = await ask<FormAnswer[] | null, CommandFormRequest>(
      commandFormRequest,
      { title: action.title, fields: form.formFields, answers: form.formAnswers },
      null,
    );
    if (!answers) return "cancelled";
    form = await resolve(answers);
    if (!form) return "noForm";
  } while (form.formFields.some((f) => f.error));
  // Only the command: the action's own edit is already in.
  return lspExecuteCodeAction<WorkspaceEdit | null>({
    ...lc.actionRef,
    action: { title: action.title, command: form.command, server: action.server },
    answers,
  });
}

// Runs one server action in the view's document.
export async function runServerAction(
  lc: LanguageContext,
  action: ServerAction,
  options: ApplyOptions = {},
): Promise<Outcome> {
  if (!lc.ready) return refuse(text("editor.intentions.noServer"));
  if (action.disabled)
    return refuse(text("editor.intentions.disabled", { title: quoted(action.title), reason: action.disabled.reason }));
  const threadId = lc.ctx.threadId;
  try {
    if (!action.edit && !action.command) {
      const edit = await lspApplyCodeAction<WorkspaceEdit | null>({ ...lc.actionRef, action });
      return edit ? applyWorkspaceEdit(threadId, action.title, edit, options) : { kind: "applied", files: [] };
    }
    let resolved = action;
    if (!action.edit && (action.data !== undefined || !action.command)) {
      try {
        resolved = await lspResolveCodeAction<ServerAction>({ ...lc.actionRef, action });
      } catch {
        return fail(text("editor.intentions.unresolved", { title: quoted(action.title) }));
      }
    }
    let outcome: Outcome = { kind: "applied", files: [] };
    if (resolved.edit) {
      const { edit, unsupported, ifMissing } = fromLspEdit(resolved.edit);
      for (const create of ifMissing) if (!(await fileExists(lc, create.path))) unsupported.push(create.what);
      if (unsupported.length > 0)
        return refuse(text("editor.intentions.unsupported", { what: unsupported.join(", ") }));
      outcome = await applyWorkspaceEdit(threadId, resolved.title, edit, options);
      if (outcome.kind !== "applied") return outcome;
    }
    if (resolved.command && !clientCommand(resolved.command)) {
      let edit: WorkspaceEdit | null;
      try {
        const formed = await commandThroughForm(
          lc,
          { ...resolved, server: resolved.server ?? action.server },
          resolved.command,
        );
        if (formed === "cancelled") return { kind: "cancelled" };
        edit =
          formed === "noForm"
            ? await lspExecuteCommand<WorkspaceEdit | null>({ ...lc.actionRef, command: resolved.command })
            : formed;
      } catch (e) {
        // The edit was the action; a command after it that no running server offers is the client's
        // own follow-up (VS Code's bookkeeping), not the action failing.
        if (resolved.edit && errorKind(e) === "editorUnavailable" && lc.ready) return outcome;
        return fail(text("editor.intentions.commandFailed", { title: quoted(action.title) }), errorText(e));
      }
      if (edit) outcome = await applyWorkspaceEdit(threadId, resolved.title, edit, options);
    }
    return outcome;
  } catch (e) {
    return fail(errorText(e));
  }
}

// Commands a server hands to the client to run in the editor, not to be sent back: renaming what
// the action just wrote (Extract Method puts its name up for renaming itself).
const CLIENT_COMMANDS = new Set(["editor.action.rename"]);
const clientCommand = (command: unknown) =>
  typeof command === "object" &&
  command !== null &&
  CLIENT_COMMANDS.has(String((command as { command?: unknown }).command));

// Whether a file a server would create only when missing is there: the document in front, else
// what the file system says of it under the document's root.
async function fileExists(lc: LanguageContext, path: string): Promise<boolean> {
  if (path === lc.absolutePath) return true;
  const root = lc.ctx.root.replace(/\/+$/, "");
  if (!path.startsWith(`${root}/`)) return false;
  return fsProbe(lc.ctx.threadId, lc.ctx.root, path.slice(root.length + 1)).then(() => true, orAbsent(false));
}

function refuse(reason: string): Outcome {
  showMessage(reason);
  return { kind: "refused", reason };
}

function fail(message: string, detail?: string): Outcome {
  showProblem(text("editor.intentions.title"), detail ? `${message}\n${detail}` : message);
  return { kind: "failed", error: message };
}
