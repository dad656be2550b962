// The notice over an editor whose language server is not installed: what is missing and how to name
// its program, until the user dismisses it (for the page's life, per thread and server).
import { ViewPlugin } from "@codemirror/view";
import { text } from "../../i18n";
import type { ServerInfo } from "./api";
import type { LanguageContext } from "./context";

const dismissed = new Set<string>();
const dismissKey = (threadId: string, server: ServerInfo) => `${threadId}\u0000${server.id}`;

export const missingServers = (threadId: string, servers: readonly ServerInfo[]) =>
  servers.filter((s) => s.status === "missing" && !dismissed.has(dismissKey(threadId, s)));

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
        title.textContent = text("lsp.notice.missing", { tool });
        const how = document.createElement("div");
        how.textContent = text("lsp.notice.setPath", { name: s.name });
        notice.append(title, how);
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
    };
    const stop = lc.onServers(draw);
    draw();
    return {
      destroy() {
        stop();
        box.remove();
      },
    };
  });
}
