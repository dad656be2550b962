// The open views of plugin tool windows: counted per plugin and tool window, opened by the first user
// and closed after the last, one open or close of a view at a time; content kept by the view it is for.
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { pluginViewHidden, pluginViewShown, type ViewNode } from "./api";

type ViewContent = { nodes: ViewNode[] } | { rejected: string } | null;

interface OpenView {
  users: number;
  viewId: string | null;
  // The chain of this view's opens and closes.
  chain: Promise<void>;
}

interface ViewCalls {
  show(pluginId: string, toolWindow: string): Promise<{ viewId: string }>;
  hide(viewId: string): Promise<unknown>;
}

export class PluginViews {
  readonly content = new Store<Record<string, ViewContent>>({});
  private open = new Map<string, OpenView>();
  // Content of views whose open has not answered yet.
  private early = new Map<string, ViewContent>();
  private opening = 0;

  constructor(private readonly calls: ViewCalls = { show: pluginViewShown, hide: pluginViewHidden }) {}

  static key(pluginId: string, toolWindow: string): string {
    return `${pluginId}\n${toolWindow}`;
  }

  // A user of the view came (its tool window is shown); answers its leaving.
  use(pluginId: string, toolWindow: string): () => void {
    const key = PluginViews.key(pluginId, toolWindow);
    let view = this.open.get(key);
    if (!view) {
      view = { users: 0, viewId: null, chain: Promise.resolve() };
      this.open.set(key, view);
    }
    view.users++;
    if (view.users === 1) this.enqueue(key, view, () => this.show(key, view!, pluginId, toolWindow));
    let left = false;
    return () => {
      if (left) return;
      left = true;
      view!.users--;
      // At the end of the current task, so a view that comes straight back keeps its id.
      setTimeout(() => {
        if (view!.users === 0) this.enqueue(key, view!, () => this.hide(key, view!));
      }, 0);
    };
  }

  // Every open view of the plugin shown again (a new view id), after its list changed.
  reshow(isActive: (pluginId: string) => boolean): void {
    for (const [key, view] of this.open) {
      const [pluginId, toolWindow] = key.split("\n");
      if (view.users === 0 || !isActive(pluginId)) continue;
      this.enqueue(key, view, async () => {
        await this.hide(key, view, true);
        if (view.users > 0) await this.show(key, view, pluginId, toolWindow);
      });
    }
  }

  // A "pluginView" or "pluginViewRejected": kept when a view holds the id, else dropped.
  deliver(viewId: string, content: ViewContent): void {
    for (const [key, view] of this.open)
      if (view.viewId === viewId) {
        this.content.update((c) => ({ ...c, [key]: content }));
        return;
      }
    if (this.opening > 0) this.early.set(viewId, content);
  }

  closeAll(): void {
    for (const [key, view] of this.open) {
      view.users = 0;
      this.enqueue(key, view, () => this.hide(key, view));
    }
  }

  private enqueue(key: string, view: OpenView, step: () => Promise<void>): void {
    view.chain = view.chain.then(step).catch((e: unknown) => logFailure(`[plugins] view ${key.replace("\n", "/")}`, e));
  }

  private async show(key: string, view: OpenView, pluginId: string, toolWindow: string): Promise<void> {
    if (view.users === 0 || view.viewId !== null) return;
    this.opening++;
    try {
      const { viewId } = await this.calls.show(pluginId, toolWindow);
      if (view.users === 0) {
        await this.calls.hide(viewId);
        return;
      }
      view.viewId = viewId;
      const early = this.early.get(viewId);
      if (early !== undefined) this.content.update((c) => ({ ...c, [key]: early }));
    } finally {
      this.opening--;
      if (this.opening === 0) this.early.clear();
    }
  }

  private async hide(key: string, view: OpenView, keepContent = false): Promise<void> {
    if (view.users > 0 && !keepContent) return;
    const id = view.viewId;
    view.viewId = null;
    if (!keepContent) {
      if (this.open.get(key) === view && view.users === 0) this.open.delete(key);
      this.content.update((c) => {
        const next = { ...c };
        delete next[key];
        return next;
      });
    }
    if (id !== null) await this.calls.hide(id);
  }
}

export const pluginViews = new PluginViews();
