// The settings window of a workbench window (its owner): it learns what it is for, shows the
// settings dialog whole, borrows the owner's actions, and closes when the dialog does.
import { useEffect, useState } from "react";
import { registerAction } from "../floor/actions";
import { logFailure } from "../floor/notifications";
import { useRead } from "../floor/useLoad";
import { text, useCurrentLanguage } from "../i18n";
import { requestLastPage } from "../ipc";
import { shellWindow } from "../shell/api";
import { startShellDialogs } from "../shell/dialogs";
import { ShellDialogHost } from "../shell/ShellDialog";
import { useStore } from "../state";
import { membersFromRecord } from "../uistate/record";
import { uiStateLoad } from "../uistate/api";
import { applyView } from "../view";
import {
  onSettingsWindowNavigate,
  onStorageRestored,
  ownerMessages,
  settingsWindowLaunch,
  windowSetUnsaved,
} from "./api";
import { mirrorActions } from "./mirror";
import { closeSettingsDialog, hasPending, openSettingsDialog, setQuery, settingsDialog, showPage } from "./dialog";
import { dialogTitle, SettingsDialogBody, SettingsFooter } from "./SettingsDialog";

async function closeWindow(): Promise<void> {
  if (!(await shellWindow.requestClose())) globalThis.close();
}

// Escape and Ctrl+W (Cmd+W) cancel the dialog and so close the window; Ctrl+, is kept from the page.
const onMac = () => /Mac/.test(globalThis.navigator?.platform ?? "");

function onWindowKey(e: KeyboardEvent): void {
  if (e.defaultPrevented || e.isComposing) return;
  const mod = onMac() ? e.metaKey : e.ctrlKey;
  if (e.key === "Escape" || (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "w")) {
    e.preventDefault();
    closeSettingsDialog();
  } else if (mod && e.key === ",") {
    e.preventDefault();
  }
}

export function SettingsWindow({ owner }: { owner: string }) {
  useCurrentLanguage();
  const s = useStore(settingsDialog);
  const [opened, setOpened] = useState(false);
  // Bumped after an import, so that pages holding local-storage settings read them again.
  const [restored, setRestored] = useState(0);

  // The view's record, asked for before the window's registrations; a failure is logged even when a
  // newer read has begun.
  useRead(
    () =>
      uiStateLoad().catch((e: unknown) => {
        logFailure("the view could not be read", e);
        throw e;
      }),
    (record) => void applyView(membersFromRecord(record).view),
    () => {},
    [owner],
  );

  useEffect(() => {
    const stops = [
      // Settings asked for here stay here: the owner's own action is not borrowed.
      registerAction({ id: "file.settings", title: text("settings.action.settings"), run: () => {} }),
      mirrorActions(owner),
      // Where a browser tab is the window, its own pickers are drawn here, not in the owner's tab.
      startShellDialogs(),
      onStorageRestored(() => setRestored((n) => n + 1)),
      onSettingsWindowNavigate(({ page, newProjects }) => {
        const now = settingsDialog.get();
        if (newProjects !== now.newProjects)
          openSettingsDialog({ page, newProjects, threadId: now.threadId, projectId: now.projectId });
        else if (page) {
          setQuery("");
          showPage(page);
        }
      }),
    ];
    document.addEventListener("keydown", onWindowKey);
    return () => {
      document.removeEventListener("keydown", onWindowKey);
      for (const stop of stops) stop();
    };
  }, [owner]);

  // Asked once the window's registrations are in place; opens on its own pages when not told.
  useRead(
    () =>
      settingsWindowLaunch()
        .then(async (launch) => ({ ...launch, page: launch.page ?? (await requestLastPage(owner)) }))
        .catch((e: unknown) => {
          logFailure("the settings window was not told what it is for", e);
          throw e;
        }),
    (launch) => {
      openSettingsDialog(launch);
      setOpened(true);
    },
    () => {
      openSettingsDialog({});
      setOpened(true);
    },
    [owner],
  );

  // The owner hears of every page shown, and the shell of whether anything is left unsaved.
  useEffect(() => {
    if (s.open) ownerMessages.pageSeen(owner, s.pageId);
  }, [s.open, s.pageId, owner]);
  const unsaved = hasPending(s);
  useEffect(() => {
    if (!opened) return;
    windowSetUnsaved(unsaved).catch((e: unknown) => logFailure("the unsaved mark was not set", e));
  }, [unsaved, opened]);
  // OK and Cancel close the dialog, and with it the window.
  useEffect(() => {
    if (opened && !s.open) void closeWindow();
  }, [opened, s.open]);

  return (
    <div className="tk-set-window" role="region" aria-label={dialogTitle(s)}>
      {/* The macOS window has no frame of its own to be dragged by: this bar is it. */}
      {onMac() && (
        <div className="tk-set-titlebar" data-tarnwick-drag-region="">
          <span className="tk-set-titlebar-title" data-tarnwick-drag-region="">
            {dialogTitle(s)}
          </span>
        </div>
      )}
      {!opened && <p className="tk-set-loading">{text("settings.loading")}</p>}
      {opened && s.open && (
        <>
          <div className="tk-set-window-body" key={restored}>
            <SettingsDialogBody />
          </div>
          <footer className="tk-set-footer">
            <SettingsFooter s={s} onClose={closeSettingsDialog} />
          </footer>
        </>
      )}
      <ShellDialogHost />
    </div>
  );
}
