// What every language feature of a view shares: its document, its servers (watched while the view
// lives), whether one of them is ready, the feature settings, and its request tickets.
import type { Text } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { threadPrefs, modelById } from "../manager";
import type { EditorContext } from "../service";
import type { Position, ServerInfo } from "./api";
import type { LspFeatures } from "./features";
import { formattingOptions } from "../refactor/formatPolicy";
import { offered, served, serversOf, watchServers } from "./servers";
import { Tickets, inLane, runRequest, versionAhead, type RequestOptions } from "./tickets";

// The document's root and its path inside it (a document's own path is absolute).
export function fileOf(ctx: Pick<EditorContext, "root" | "path">): { root: string; path: string; absolute: string } {
  const root = ctx.root.replace(/\/+$/, "");
  const inside = ctx.path.startsWith(`${root}/`);
  return {
    root: ctx.root,
    path: inside ? ctx.path.slice(root.length + 1) : ctx.path,
    absolute: inside || ctx.path.startsWith("/") ? ctx.path : `${root}/${ctx.path}`,
  };
}

export class LanguageContext {
  tickets = new Tickets();
  private servers: ServerInfo[] = [];
  private watch: ReturnType<typeof watchServers> | null = null;
  private stop: (() => void) | null = null;
  private readyListeners = new Set<(ready: boolean) => void>();
  private serverListeners = new Set<() => void>();
  ready = false;
  // When the view's text last changed, for the answers that lag behind typing.
  editedAt = 0;

  constructor(readonly ctx: EditorContext) {}

  get absolutePath(): string {
    return fileOf(this.ctx).absolute;
  }

  features(): LspFeatures {
    return threadPrefs(this.ctx.threadId).get().lsp;
  }

  start(): void {
    if (this.watch) return;
    this.tickets = new Tickets();
    this.watch = watchServers(this.ctx.threadId);
    const update = () => {
      this.servers = serversOf(this.watch!.store.get(), this.absolutePath, this.ctx.language);
      for (const l of [...this.serverListeners]) l();
      const ready = served(this.servers);
      if (ready === this.ready) return;
      this.ready = ready;
      for (const l of [...this.readyListeners]) l(ready);
    };
    this.stop = this.watch.store.subscribe(update);
    update();
  }

  onReady(listener: (ready: boolean) => void): () => void {
    this.readyListeners.add(listener);
    return () => this.readyListeners.delete(listener);
  }

  onServers(listener: () => void): () => void {
    this.serverListeners.add(listener);
    return () => this.serverListeners.delete(listener);
  }

  dispose(): void {
    this.tickets.close();
    this.stop?.();
    this.watch?.release();
    this.watch = null;
    this.ready = false;
  }

  documentServers(): ServerInfo[] {
    return this.servers;
  }

  // Whether a ready server of the document offers the capability ("hoverProvider", …).
  offers(provider: string): boolean {
    return offered(this.servers, provider);
  }

  // The key of one kind of request for this document, across its views.
  laneOf(kind: string): string {
    return `${this.ctx.threadId}\u0000${this.ctx.doc}\u0000${kind}`;
  }

  // A request of one feature channel for the text the view shows now; null when stale or failed, or
  // when no server of the document offers the `provider` it needs. `lane`: the channel's requests
  // for the document wait for one another (the periodic ones).
  ask<T>(
    view: EditorView,
    channel: string,
    run: (request: number, version?: number) => Promise<T>,
    options?: RequestOptions & { provider?: string; lane?: boolean },
  ): Promise<T | null> {
    if (!this.ready || this.ctx.large) return Promise.resolve(null);
    if (options?.provider && !this.offers(options.provider)) return Promise.resolve(null);
    if (options?.lane) {
      const { lane: _lane, ...rest } = options;
      return inLane(this.laneOf(channel), () => this.ask(view, channel, run, rest));
    }
    const doc = view.state.doc;
    const model = () => modelById(this.ctx.doc);
    return runRequest(
      this.tickets,
      channel,
      {
        valid: () => this.ready && view.state.doc === doc,
        inStep: () => model()?.ensureInStep() ?? Promise.resolve(),
        versionAhead: () => {
          const sync = model()?.sync;
          return sync ? versionAhead(sync) : null;
        },
        version: () => model()?.sync.serverVersion ?? -1,
      },
      run,
      options,
    );
  }

  get docRef() {
    return { threadId: this.ctx.threadId, doc: this.ctx.doc };
  }

  // The document and its indentation, as Reformat sends it: a server that indents the edits of its
  // code actions from its settings is given it first.
  get actionRef() {
    const prefs = threadPrefs(this.ctx.threadId).get();
    const indent = formattingOptions(
      prefs.languageIndents[this.ctx.language],
      modelById(this.ctx.doc)?.meta.get().indent ?? { tabSize: prefs.tabSize, insertSpaces: prefs.insertSpaces },
    );
    return { ...this.docRef, indent };
  }
}

export function positionAt(doc: Text, offset: number): Position {
  const line = doc.lineAt(offset);
  return { line: line.number - 1, character: offset - line.from };
}

const byView = new WeakMap<EditorView, LanguageContext>();

// The language context of a view, for the actions that run on the focused editor.
export const contextOfView = (view: EditorView) => byView.get(view) ?? null;

// The context's lifetime follows the view's.
export function contextPlugin(lc: LanguageContext) {
  return ViewPlugin.define((view) => {
    lc.start();
    byView.set(view, lc);
    return {
      update: (u: ViewUpdate) => {
        if (u.docChanged) lc.editedAt = Date.now();
      },
      destroy: () => {
        byView.delete(view);
        lc.dispose();
      },
    };
  });
}
