// A window's side of the plugin host: the subscription to its stream and what each message does, the
// plugin commands as actions, the plugin tool windows, the active file reported, the theme followed.
import { createElement } from "react";
import { registerAction } from "../floor/actions";
import { dropped } from "../floor/drops";
import { lazyView } from "../floor/lazyView";
import { registerEditorLanguage } from "../floor/editorLanguages";
import { logFailure } from "../floor/notifications";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { Store } from "../state";
import { ICON_NAMES, type IconName } from "../components";
import { text } from "../i18n";
import { pluginSetActiveFile, pluginSubscribe, type HostMessage, type PluginInfo } from "./api";
import { onPluginEditorChanged, pluginEditor, writeIntoView } from "./editorTarget";
import { setUsageListening } from "./index";
import { actionIdOf, Coalescer, toolWindowIdOf } from "./model";
import { pluginThemeBridge } from "./pluginTheme";
import {
  addQuestion,
  loadPlugins,
  notifyPlugins,
  pluginName,
  pluginState,
  queueAgentRequest,
  runPluginCommand,
  setActiveTheme,
  setStatusLine,
} from "./store";
import { pluginViews } from "./views";

// A plugin's tool window view comes with the first one shown.
const PluginToolWindow = lazyView(() => import("./PluginToolWindow").then((m) => m.PluginToolWindow));

const reload = new Coalescer(() => void loadPlugins(), 30);

// Text a plugin writes goes to the active editor only; without one, or a read-only one, a warning.
function writeForPlugin(pluginId: string, textToWrite: string, mode: "insert" | "replace"): void {
  const editor = pluginEditor();
  const name = pluginName(pluginId);
  if (!editor) return notifyPlugins("warning", text("plugins.noEditor", { name }));
  if (editor.readOnly || editor.view.state.readOnly)
    return notifyPlugins("warning", text("plugins.editorReadOnly", { name }));
  writeIntoView(editor.view, textToWrite, mode);
}

/** @testOnly */
export function handleHostMessage(m: HostMessage): void {
  switch (m.type) {
    case "commandsChanged":
      return reload.poke();
    case "notification":
      return notifyPlugins(
        m.level === "error" || m.level === "warning" ? m.level : "info",
        m.title || pluginName(m.pluginId),
        m.body,
      );
    case "insertText":
      return writeForPlugin(m.pluginId, m.text, "insert");
    case "replaceSelection":
      return writeForPlugin(m.pluginId, m.text, "replace");
    case "themeChanged":
      return setActiveTheme(m.theme ?? null);
    case "usageListening":
      return setUsageListening(m.listening === true);
    case "pluginQuestion":
      return addQuestion(m.question);
    case "pluginStatusLine":
      return setStatusLine(m.pluginId, m.text);
    case "agentRequest":
      return queueAgentRequest(m);
    case "pluginView":
      return pluginViews.deliver(m.viewId, { nodes: Array.isArray(m.nodes) ? m.nodes : [] });
    case "pluginViewRejected":
      return pluginViews.deliver(m.viewId, { rejected: m.reason });
  }
}

// The actions of the active plugins' commands: gone ones removed, retitled ones registered again.
function followCommands(): () => void {
  const registered = new Map<string, { title: string; off: () => void }>();
  const sync = (plugins: readonly PluginInfo[]) => {
    const wanted = new Map<string, { pluginId: string; commandId: string; title: string }>();
    for (const p of plugins)
      if (p.status === "active")
        for (const c of p.commands)
          wanted.set(actionIdOf(p.id, c.id), { pluginId: p.id, commandId: c.id, title: c.title });
    for (const [id, r] of registered)
      if (wanted.get(id)?.title !== r.title) {
        r.off();
        registered.delete(id);
      }
    for (const [id, w] of wanted) {
      if (registered.has(id)) continue;
      const off = registerAction({
        id,
        title: w.title,
        run: (_via, invocation) =>
          runPluginCommand(w.pluginId, w.commandId, w.title, (invocation as { arg?: unknown } | undefined)?.arg),
      });
      registered.set(id, { title: w.title, off });
    }
  };
  return follow(sync, () => {
    for (const r of registered.values()) r.off();
    registered.clear();
  });
}

const SIDES = new Set(["left", "bottom", "right"]);

// The tool windows of run-viewer plugins that are active or failed.
function followToolWindows(): () => void {
  const registered = new Map<string, { shape: string; off: () => void }>();
  const sync = (plugins: readonly PluginInfo[]) => {
    const wanted = new Map<string, { shape: string; make: () => () => void }>();
    for (const p of plugins) {
      if (p.status !== "active" && p.status !== "failed") continue;
      for (const w of p.drovikViewer?.toolWindows ?? []) {
        const id = toolWindowIdOf(p.id, w.id);
        const icon: IconName = (ICON_NAMES as readonly string[]).includes(w.icon) ? (w.icon as IconName) : "gear";
        const anchor = SIDES.has(w.anchor) ? (w.anchor as "left" | "bottom" | "right") : "right";
        wanted.set(id, {
          shape: JSON.stringify([w.title, icon, anchor]),
          make: () => {
            // The frame keeps a hidden window's view mounted; the view is open while this says shown.
            const shown = new Store(false);
            return registerToolWindow({
              id,
              anchor,
              title: () => w.title,
              icon,
              stripe: "shown",
              visibility: storeVisibility(
                shown,
                (v) => v,
                (_v, on) => on,
              ),
              View: () => createElement(PluginToolWindow, { pluginId: p.id, toolWindow: w.id, shown }),
            });
          },
        });
      }
    }
    for (const [id, r] of registered)
      if (wanted.get(id)?.shape !== r.shape) {
        r.off();
        registered.delete(id);
      }
    for (const [id, w] of wanted) if (!registered.has(id)) registered.set(id, { shape: w.shape, off: w.make() });
  };
  return follow(sync, () => {
    for (const r of registered.values()) r.off();
    registered.clear();
  });
}

// The languages of the active plugins, for the editor: each claims its name and extensions ahead of
// the built-in modes, and the back end's grammar colours it.
function followLanguages(): () => void {
  const registered = new Map<string, { shape: string; off: () => void }>();
  const sync = (plugins: readonly PluginInfo[]) => {
    const wanted = new Map<string, { shape: string; name: string; id: string; extensions: string[] }>();
    for (const p of plugins)
      // A plugin without code of its own is "static"; its languages count as much.
      if (p.status === "active" || p.status === "static")
        for (const l of p.languages ?? []) {
          if (!l.id || !l.name) continue;
          const extensions = (l.extensions ?? []).map((e) => e.replace(/^\./, "")).filter((e) => e !== "");
          wanted.set(`${p.id}/${l.id}`, {
            shape: JSON.stringify([l.name, extensions]),
            name: l.name,
            id: l.id,
            extensions,
          });
        }
    for (const [key, r] of registered)
      if (wanted.get(key)?.shape !== r.shape) {
        r.off();
        registered.delete(key);
      }
    for (const [key, w] of wanted)
      if (!registered.has(key))
        registered.set(key, {
          shape: w.shape,
          off: registerEditorLanguage({
            id: `plugin:${key}`,
            name: w.name,
            aliases: [w.id],
            extensions: w.extensions,
            languageId: w.id,
          }),
        });
  };
  return follow(sync, () => {
    for (const r of registered.values()) r.off();
    registered.clear();
  });
}

// Runs `sync` with the plugin list now and whenever it changes.
function follow(sync: (plugins: readonly PluginInfo[]) => void, stop: () => void): () => void {
  let last: readonly PluginInfo[] | null = null;
  const run = () => {
    const { plugins } = pluginState.get();
    if (plugins === last) return;
    last = plugins;
    sync(plugins);
  };
  run();
  const off = pluginState.subscribe(run);
  return () => {
    off();
    stop();
  };
}

// Never the same path twice in a row; failures are of no consequence.
function followActiveFile(): () => void {
  let sent: string | null | undefined;
  const report = () => {
    const path = pluginEditor()?.path ?? null;
    if (path === sent) return;
    sent = path;
    pluginSetActiveFile(path).catch(dropped("the active file could not be told to the plugins"));
  };
  report();
  return onPluginEditorChanged(report);
}

function followTheme(): () => void {
  const bridge = pluginThemeBridge();
  bridge.restoreCached();
  let last: unknown;
  const apply = () => {
    const { activeTheme, loaded } = pluginState.get();
    if (!loaded || activeTheme === last) return;
    last = activeTheme;
    bridge.apply(activeTheme);
  };
  apply();
  const off = pluginState.subscribe(apply);
  return () => {
    off();
    bridge.apply(null);
    bridge.dispose();
  };
}

function followViews(): () => void {
  let last = pluginState.get().plugins;
  return pluginState.subscribe(() => {
    const { plugins } = pluginState.get();
    if (plugins === last) return;
    last = plugins;
    pluginViews.reshow((id) => plugins.some((p) => p.id === id && p.status === "active"));
  });
}

let subscribed: Promise<void> | null = null;

// The stream and the first list, once per window; the manager page in a settings window asks too.
export function ensureSubscribed(): Promise<void> {
  subscribed ??= pluginSubscribe(handleHostMessage).then(
    () => loadPlugins(),
    (e: unknown) => {
      logFailure("the plugin host's messages are not received", e);
      return loadPlugins();
    },
  );
  return subscribed;
}

let commandActions: { users: number; stop: () => void } | null = null;

// The plugin commands as actions while some part of the window wants them (the workbench, or a
// settings window's keymap and plugin pages).
export function holdPluginActions(): () => void {
  void ensureSubscribed();
  commandActions ??= { users: 0, stop: followCommands() };
  commandActions.users++;
  let done = false;
  return () => {
    if (done || !commandActions) return;
    done = true;
    if (--commandActions.users > 0) return;
    commandActions.stop();
    commandActions = null;
  };
}

// A workbench window's start; answers its teardown, in reverse order.
export function startPluginHost(): () => void {
  // The list is read once the stream is subscribed (holdPluginActions), so no change falls between.
  const steps = [
    holdPluginActions(),
    followTheme(),
    followActiveFile(),
    followToolWindows(),
    followViews(),
    followLanguages(),
  ];
  const closeViews = () => pluginViews.closeAll();
  window.addEventListener("pagehide", closeViews);
  return () => {
    window.removeEventListener("pagehide", closeViews);
    reload.cancel();
    pluginViews.closeAll();
    for (const stop of steps.reverse()) stop();
  };
}
