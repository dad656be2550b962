// What refactoring puts in the workbench: its dialogs, its actions, and the editors' Undo and Redo,
// which reach the workspace edits applied to the view's file.
import type { ComponentType } from "react";
import { redo, undo } from "@codemirror/commands";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { registerAction, type Invocation } from "../../floor/actions";
import { lazyDialog, registerDialog } from "../../floor/dialogs";
import { text } from "../../i18n";
import type { Store } from "../../state";
import { activeThreadId, saveAllOfThread } from "../area";
import { activeEditor, registerEditorContribution } from "../service";
import { editorKey, previewRequest, problem, threadHistoryStep, trackView, viewHistoryStep } from "./apply";
import { reformatCode, reformatFileRequest, runBeforeCommit, runSourceKind, showReformatFileDialog } from "./format";
import { inspectionProfile, openProblems, problemStore } from "../lsp/diagnostics";
import { setEditorChecks } from "../../vcs/commit/editorChecks";
import { applyQuickFix, showIntentionActions } from "./intentions";
import { inlineRename } from "./inlineRename";
import { introduce } from "./introduce";
import { lightbulb } from "./lightbulb";
import { generate, refactorThis, serverRefactoring } from "./refactorings";
import { renameClashRequest, renameElement, renameRequest } from "./rename";
import { askUsages, safeDelete, safeDeleteRequest } from "./safeDelete";
import { commandFormRequest } from "./serverActions";
import { tellCutEdits } from "./cutEdits";

// Each dialog's script comes with the first question asked of it.
const dialogs = () => import("./RefactorDialogs");
const asked = <T>(store: Store<T | null>, view: (m: Awaited<ReturnType<typeof dialogs>>) => ComponentType) =>
  lazyDialog(
    store,
    (request) => request !== null,
    () => dialogs().then(view),
  );
const refactorDialogs: [string, number, ComponentType][] = [
  ["preview", 60, asked(previewRequest, (m) => m.EditPreviewDialog)],
  ["rename", 61, asked(renameRequest, (m) => m.RenameDialog)],
  ["problem", 62, asked(problem, (m) => m.EditProblemDialog)],
  ["safeDelete", 63, asked(safeDeleteRequest, (m) => m.SafeDeleteDialog)],
  ["reformatFile", 64, asked(reformatFileRequest, (m) => m.ReformatFileDialog)],
  ["renameClash", 65, asked(renameClashRequest, (m) => m.RenameClashDialog)],
  ["commandForm", 66, asked(commandFormRequest, (m) => m.CommandFormDialog)],
];
for (const [id, order, View] of refactorDialogs) registerDialog({ id: `editor.refactor.${id}`, order, View });

tellCutEdits();

// The commit's checks that need an editor run on the window's thread.
setEditorChecks({
  run: async (root, path, check) => {
    const threadId = activeThreadId();
    if (!threadId) throw new Error(text("editor.format.noFile"));
    await runBeforeCommit(threadId, root, path, check);
  },
  saveAll: async () => {
    const threadId = activeThreadId();
    if (threadId) await saveAllOfThread(threadId);
  },
  diagnostics: (root, path) => {
    const threadId = activeThreadId();
    const entries = threadId ? problemStore(threadId).fileEntries(root, path, inspectionProfile(threadId)) : [];
    return {
      errors: entries.filter((e) => e.level === "error").length,
      warnings: entries.filter((e) => e.level === "warning").length,
    };
  },
  review: () => {
    const threadId = activeThreadId();
    if (threadId) openProblems(threadId, "project");
  },
});

const TYPING = ["input", "delete", "move.drop"];

registerEditorContribution({
  id: "refactor",
  order: 55,
  extensions: (ctx) => {
    if (ctx.virtual) return [];
    return [
      editorKey,
      lightbulb(),
      inlineRename(),
      ViewPlugin.define((view) => {
        const tracked = trackView(view, ctx);
        return {
          update: (u) => tracked.seen(u.transactions.some((t) => TYPING.some((e) => t.isUserEvent(e)))),
          destroy: tracked.destroy,
        };
      }),
    ];
  },
});

const viewOf = (invocation?: { view?: unknown }) =>
  invocation?.view instanceof EditorView ? invocation.view : undefined;

const W = "hasEditor && !editorReadOnly";
const OUTSIDE = new Set(["external", "server"]);

registerAction([
  {
    id: "ShowIntentionActions",
    title: text("keymap.action.ShowIntentionActions"),
    when: W,
    chord: "Alt+Enter",
    run: (_via, inv) => void showIntentionActions(viewOf(inv)),
  },
  {
    id: "ApplyQuickFix",
    title: text("editor.intentions.applyQuickFix"),
    when: W,
    run: (_via, inv) => void applyQuickFix(viewOf(inv)),
  },
  {
    id: "RenameElement",
    title: text("keymap.action.RenameElement"),
    when: W,
    chord: "Shift+F6",
    run: (_via, inv) => void renameElement(viewOf(inv)),
  },
  {
    id: "ReformatCode",
    title: text("keymap.action.ReformatCode"),
    when: W,
    chord: "Ctrl+Alt+L",
    menu: "view",
    run: (_via, inv) => reformatCode(viewOf(inv)),
  },
  {
    id: "ShowReformatFileDialog",
    title: text("keymap.action.ShowReformatFileDialog"),
    when: W,
    chord: "Ctrl+Alt+Shift+L",
    run: (_via, inv) => void showReformatFileDialog(viewOf(inv)),
  },
  {
    id: "OptimizeImports",
    title: text("keymap.action.OptimizeImports"),
    when: W,
    chord: "Ctrl+Alt+O",
    run: (_via, inv) => runSourceKind("source.organizeImports", viewOf(inv)),
  },
  {
    id: "CodeCleanup",
    title: text("keymap.action.CodeCleanup"),
    when: W,
    run: (_via, inv) => runSourceKind("source.fixAll", viewOf(inv)),
  },
  {
    id: "Refactorings.QuickListPopupAction",
    title: text("keymap.action.Refactorings.QuickListPopupAction"),
    when: W,
    chord: "Ctrl+Alt+Shift+T",
    run: (_via, inv) => void refactorThis(viewOf(inv)),
  },
  {
    id: "Generate",
    title: text("keymap.action.Generate"),
    when: W,
    chord: "Alt+Insert",
    run: (_via, inv) => void generate(viewOf(inv)),
  },
  {
    id: "IntroduceVariable",
    title: text("keymap.action.IntroduceVariable"),
    when: W,
    chord: "Ctrl+Alt+V",
    run: (_via, inv) => void introduce("variable", viewOf(inv)),
  },
  {
    id: "IntroduceConstant",
    title: text("keymap.action.IntroduceConstant"),
    when: W,
    chord: "Ctrl+Alt+C",
    run: (_via, inv) => void introduce("constant", viewOf(inv)),
  },
  {
    id: "SafeDelete",
    title: text("keymap.action.SafeDelete"),
    when: W,
    chord: "Alt+Delete",
    // A call from outside the window has no one to ask about usages: it deletes nothing used.
    run: (via, inv) => void safeDelete(viewOf(inv), OUTSIDE.has(via) ? null : askUsages),
  },
  {
    id: "ExtractMethod",
    title: text("keymap.action.ExtractMethod"),
    when: W,
    chord: "Ctrl+Alt+M",
    run: (_via, inv) => void serverRefactoring("extractMethod", viewOf(inv)),
  },
  {
    id: "ChangeSignature",
    title: text("keymap.action.ChangeSignature"),
    when: W,
    chord: "Ctrl+F6",
    run: (_via, inv) => void serverRefactoring("changeSignature", viewOf(inv)),
  },
  // In a code editor: the workspace edit last applied to the view's file, as a whole, else the
  // editor's own history.
  ...(["undo", "redo"] as const).map((direction) => ({
    id: direction === "undo" ? "Undo" : "Redo",
    title: text(direction === "undo" ? "menu.edit.undo" : "menu.edit.redo"),
    when: "editorFocus && !editorReadOnly",
    run: (_via: string, inv?: Invocation) => {
      const view = viewOf(inv) ?? activeEditor.get()?.view;
      if (view && !viewHistoryStep(view, direction)) (direction === "undo" ? undo : redo)(view);
    },
  })),
  ...(["undo", "redo"] as const).map((direction) => ({
    id: direction === "undo" ? "UndoWorkspaceEdit" : "RedoWorkspaceEdit",
    title: text(direction === "undo" ? "keymap.action.UndoWorkspaceEdit" : "keymap.action.RedoWorkspaceEdit"),
    when: "hasEditor",
    run: () => {
      const t = activeThreadId();
      if (t) threadHistoryStep(t, direction);
    },
  })),
]);
