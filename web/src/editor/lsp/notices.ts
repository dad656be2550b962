// The notice over an editor whose language server is not installed: what is missing and how to name
// its program, until the user dismisses it (for the page's life, per thread and server); and one per
// formatter a formatting run found missing.
import { ViewPlugin } from "@codemirror/view";
import { lspRestart } from "../../settings/tools/api";
import { Store } from "../../state";
import { invokeAction } from "../../floor/actions";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { type ServerInfo } from "./api";
import type { LanguageContext } from "./context";
import {
  cancelInstall,
  installLine,
  installedTools,
  installs,
  installTool,
  loadTools,
  networkNote,
  originText,
  platformHint,
  toolCatalog,
  toolNamed,
} from "./install";
import { watchedThreads } from "./servers";

function button(label: string, run: () => void): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  b.addEventListener("click", run);
  return b;
}

// What a missing server's notice says below its title: the installer's command, origin and network
// note with Install (Cancel and the progress while it runs), or, for a program the installer does not
// know, how to name it.
function installParts(s: ServerInfo | null, tool: string): HTMLElement[] {
  const parts: HTMLElement[] = [];
  const known = toolNamed(tool);
  const actions = document.createElement("div");
  actions.className = "cm-tk-notice-actions";
  if (known) {
    const facts = document.createElement("dl");
    facts.className = "cm-tk-notice-facts";
    const fact = (name: string, value: string, code = false) => {
      const dt = document.createElement("dt");
      dt.textContent = name;
      const dd = document.createElement(code ? "code" : "dd");
      dd.textContent = value;
      facts.append(dt, dd);
    };
    fact(text("tools.command"), known.command, true);
    fact(text("tools.origin"), originText(known.origin));
    parts.push(facts);
    const note = document.createElement("div");
    note.className = "cm-tk-notice-detail";
    note.textContent = networkNote(known);
    parts.push(note);
    if (!known.canInstall && known.unavailableReason) {
      const why = document.createElement("div");
      why.className = "cm-tk-notice-detail";
      why.textContent = known.unavailableReason;
      parts.push(why);
    }
    const running = installs.get().get(tool);
    if (running) {
      const progress = document.createElement("div");
      progress.className = "cm-tk-notice-progress";
      progress.setAttribute("role", "status");
      progress.textContent = installLine(running);
      parts.push(progress);
      actions.append(button(text("tools.cancel"), () => cancelInstall(tool)));
    } else if (known.canInstall && known.state === "notInstalled")
      actions.append(button(text("tools.install"), () => void installTool(tool, watchedThreads)));
  } else if (s?.message) {
    const hint = platformHint(s.message);
    if (hint) {
      const why = document.createElement("div");
      why.className = "cm-tk-notice-detail";
      why.textContent = hint;
      parts.push(why);
    }
  }
  if (s) {
    const how = document.createElement("div");
    how.textContent = text("lsp.notice.setPath", { name: s.name });
    parts.push(how);
  }
  parts.push(actions);
  return parts;
}

// The projects area asks and trusts; the server then starts again with the repository's program.
async function trustAndRestart(server: number): Promise<void> {
  const asked = invokeAction("project.trust", { via: "user" });
  if (!asked.ran || !(await asked.result)) return;
  await lspRestart(server).catch((e: unknown) => logFailure("the language server could not be restarted", e));
}

const dismissed = new Set<string>();
const dismissKey = (threadId: string, server: ServerInfo) => `${threadId}\u0000${server.id}`;

const missingServers = (threadId: string, servers: readonly ServerInfo[]) =>
  servers.filter((s) => s.status === "missing" && !dismissed.has(dismissKey(threadId, s)));

// Formatters reported missing, per thread, until dismissed.
const missingFormatters = new Store<ReadonlyMap<string, readonly string[]>>(new Map());

export function reportMissingFormatter(threadId: string, tool: string): void {
  const now = missingFormatters.get().get(threadId) ?? [];
  if (now.includes(tool)) return;
  missingFormatters.update((m) => new Map(m).set(threadId, [...now, tool]));
}

function dismissFormatter(threadId: string, tool: string): void {
  const now = missingFormatters.get().get(threadId) ?? [];
  missingFormatters.update((m) =>
    new Map(m).set(
      threadId,
      now.filter((t) => t !== tool),
    ),
  );
}

function formatterNotice(threadId: string, tool: string): HTMLElement {
  const notice = document.createElement("div");
  notice.className = "cm-tk-notice";
  notice.setAttribute("role", "alert");
  const title = document.createElement("strong");
  title.textContent = text("tools.notice.formatter", { tool });
  notice.append(title, ...installParts(null, tool));
  const actions = notice.querySelector(".cm-tk-notice-actions") ?? notice;
  actions.append(button(text("lsp.notice.dismiss"), () => dismissFormatter(threadId, tool)));
  return notice;
}

export function missingToolNotices(lc: LanguageContext) {
  return ViewPlugin.define((view) => {
    const box = document.createElement("div");
    box.className = "cm-tk-notices";
    view.dom.prepend(box);
    const draw = () => {
      box.replaceChildren();
      // Another server that serves the file makes the missing one's notice moot.
      const missing = lc.ready ? [] : missingServers(lc.ctx.threadId, lc.documentServers());
      if (missing.some((s) => !s.untrusted)) loadTools();
      for (const s of missing) {
        const tool = s.installTool || s.name;
        const notice = document.createElement("div");
        notice.className = "cm-tk-notice";
        notice.setAttribute("role", "alert");
        const title = document.createElement("strong");
        if (s.untrusted) {
          title.textContent = text("lsp.notice.untrusted", { name: s.name });
          const trust = document.createElement("button");
          trust.type = "button";
          trust.textContent = text("lsp.notice.trust");
          trust.addEventListener("click", () => void trustAndRestart(s.id));
          notice.append(title, trust);
          if (s.message) {
            const why = document.createElement("div");
            why.className = "cm-tk-notice-detail";
            why.textContent = s.message;
            notice.append(why);
          }
        } else {
          title.textContent = text("lsp.notice.missing", { tool });
          notice.append(title, ...installParts(s, tool));
        }
        const dismiss = button(text("lsp.notice.dismiss"), () => {
          dismissed.add(dismissKey(lc.ctx.threadId, s));
          draw();
        });
        const actions = notice.querySelector(".cm-tk-notice-actions") ?? notice;
        actions.append(dismiss);
        box.append(notice);
      }
      const formatters = missingFormatters.get().get(lc.ctx.threadId) ?? [];
      if (formatters.length) loadTools();
      for (const tool of formatters) {
        // Installed since: the notice has done its work.
        if (installedTools.get().has(tool)) {
          queueMicrotask(() => dismissFormatter(lc.ctx.threadId, tool));
          continue;
        }
        box.append(formatterNotice(lc.ctx.threadId, tool));
      }
    };
    const stop = lc.onServers(draw);
    const stopReady = lc.onReady(draw);
    const stopFormatters = missingFormatters.subscribe(draw);
    const stopTools = toolCatalog.subscribe(draw);
    const stopInstalls = installs.subscribe(draw);
    const stopInstalled = installedTools.subscribe(draw);
    draw();
    return {
      destroy() {
        stop();
        stopReady();
        stopFormatters();
        stopTools();
        stopInstalls();
        stopInstalled();
        box.remove();
      },
    };
  });
}
