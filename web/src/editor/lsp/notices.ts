// The notice over an editor whose language server is not installed: what is missing and how to name
// its program, until the user dismisses it (for the page's life, per thread and server); and one per
// formatter a formatting run found missing.
import { ViewPlugin } from "@codemirror/view";
import { Store } from "../../state";
import { invokeAction } from "../../floor/actions";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { lspRestart, type ServerInfo } from "./api";
import type { LanguageContext } from "./context";

// The projects area asks and trusts; the server then starts again with the repository's program.
async function trustAndRestart(server: number): Promise<void> {
  const asked = invokeAction("project.trust", { via: "user" });
  if (!asked.ran || !(await asked.result)) return;
  await lspRestart(server).catch((e: unknown) => logFailure("the language server could not be restarted", e));
}

const dismissed = new Set<string>();
const dismissKey = (threadId: string, server: ServerInfo) => `${threadId}\u0000${server.id}`;

export const missingServers = (threadId: string, servers: readonly ServerInfo[]) =>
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
  const dismiss = document.createElement("button");
  dismiss.type = "button";
  dismiss.textContent = text("lsp.notice.dismiss");
  dismiss.addEventListener("click", () => dismissFormatter(threadId, tool));
  notice.append(title, dismiss);
  return notice;
}

export function missingToolNotices(lc: LanguageContext) {
  return ViewPlugin.define((view) => {
    const box = document.createElement("div");
    box.className = "cm-tk-notices";
    view.dom.prepend(box);
    const draw = () => {
      box.replaceChildren();
      for (const s of missingServers(lc.ctx.threadId, lc.documentServers())) {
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
        } else {
          const how = document.createElement("div");
          title.textContent = text("lsp.notice.missing", { tool });
          how.textContent = text("lsp.notice.setPath", { name: s.name });
          notice.append(title, how);
        }
        if (s.message) {
          const why = document.createElement("div");
          why.className = "cm-tk-notice-detail";
          why.textContent = s.message;
          notice.append(why);
        }
        const dismiss = document.createElement("button");
        dismiss.type = "button";
        dismiss.textContent = text("lsp.notice.dismiss");
        dismiss.addEventListener("click", () => {
          dismissed.add(dismissKey(lc.ctx.threadId, s));
          draw();
        });
        notice.append(dismiss);
        box.append(notice);
      }
      for (const tool of missingFormatters.get().get(lc.ctx.threadId) ?? [])
        box.append(formatterNotice(lc.ctx.threadId, tool));
    };
    const stop = lc.onServers(draw);
    const stopFormatters = missingFormatters.subscribe(draw);
    draw();
    return {
      destroy() {
        stop();
        stopFormatters();
        box.remove();
      },
    };
  });
}
