// One document's edits between the page and the back end: the user's changes go out as version-stamped
// change lists, one request in flight at a time, the keys of a tenth of a second together while they
// come; the back end's own changes (agents, reloads) come in as patches and are folded into what is
// still unsent. The file's new text, taken by a back end that had not yet heard of the user's edits,
// is not folded in: the user's text stays, and goes back over the file's marked as in conflict with
// it.
import { ChangeSet, Text } from "@codemirror/state";
import { orAbsent } from "../floor/drops";
import { errorKind, nextTask } from "../ipc";
import { fromWire, minimalChanges, toWire, type WireChange } from "./changes";

export interface Patch {
  doc: number;
  baseVersion: number;
  version: number;
  changes: WireChange[];
  workspaceEdit?: boolean;
  // The file's new text, taken over by the back end while it had no unsaved change of the document.
  fromDisk?: boolean;
}

interface Snapshot {
  version: number;
  text: string;
  // The version of the last such take-over.
  diskVersion?: number;
}

export interface SyncBackend {
  // Answers the new version. With `conflict` the back end marks the document in conflict with its file.
  edit(baseVersion: number, changes: WireChange[], conflict: boolean): Promise<number>;
  snapshot(): Promise<Snapshot>;
}

interface SyncHost {
  // The change applies to the text the views show now.
  applyRemote(changes: ChangeSet, workspaceEdit: boolean): void;
  report(error: unknown): void;
  // A hard resync replaced edits that were not yet taken.
  editsLost(): void;
  // The page's copy could not be brought back in step; its edits are kept and saves refused.
  outOfStep(out: boolean): void;
  // The file came to hold just what the user had typed: nothing is left unsaved.
  matchesDisk(): void;
}

export type Scheduler = (run: () => void) => void;

const MAX_REBASES = 5;
const GRACE_MS = 60;
const FRAME_FALLBACK_MS = 50;
// While keys come, the edits go out at most once in this while: a send costs the page a message to
// its sender, the answer's and their tasks, at every key when each went alone. Whatever asks the back
// end about the text first (a request, a save, a close) sends what waits at once.
/** @testOnly */
export const SEND_SPACING_MS = 100;

// Once the next frame is drawn, or after 50 ms, whichever comes first: the keys of one frame travel
// together, and sending them never holds up the frame that shows them.
// The fallback is cleared once the frame came first: otherwise its timer fires for nothing at
// every key.
export const frameScheduler: Scheduler = (run) => {
  if (typeof requestAnimationFrame !== "function") {
    setTimeout(run, 0);
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    run();
  };
  afterNextPaint(once);
  const fallback = setTimeout(once, FRAME_FALLBACK_MS);
};

// The default of each sync: a send asked for a while after the last one goes once the next frame is
// drawn (frameScheduler), one asked sooner when the while is over, in that timer's task (the keys it
// takes along were drawn already).
/** @testOnly */
export function spacedScheduler(
  spacing = SEND_SPACING_MS,
  now: () => number = () => performance.now(),
  frames: Scheduler = frameScheduler,
): Scheduler {
  let last = -Infinity;
  return (run) => {
    const go = () => {
      last = now();
      run();
    };
    const wait = last + spacing - now();
    if (wait > 0) setTimeout(go, wait);
    else frames(go);
  };
}

// The tasks after a painted frame come through one channel kept open: a channel made for each key
// costs a pair of ports and their pipe, made and closed again at every key. Each message is a task of
// its own, taken in the order posted.
let painted: { port: MessagePort; runs: (() => void)[] } | null = null;

function taskAfter(run: () => void): void {
  if (typeof MessageChannel !== "function") {
    void nextTask().then(run);
    return;
  }
  if (!painted) {
    const channel = new MessageChannel();
    const runs: (() => void)[] = [];
    channel.port1.onmessage = () => runs.shift()?.();
    // Node's ports hold its process open; a page's have no such thing.
    (channel.port1 as { unref?: () => void }).unref?.();
    painted = { port: channel.port2, runs };
  }
  painted.runs.push(run);
  painted.port.postMessage(null);
}

// Runs `run` in a task of its own right after the next frame is painted.
export function afterNextPaint(run: () => void): void {
  if (typeof requestAnimationFrame !== "function") {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame(() => taskAfter(run));
}

/** @testOnly */
export function textOf(s: string): Text {
  return Text.of(s.split("\n"));
}

// The syncs whose edits wait for their send: the page going away sends them at once, as the wait
// between sends would otherwise lose the last keys with the page.
const awaitingSend = new Set<EditSync>();
let pageHideWatched = false;

function watchPageHide(): void {
  if (pageHideWatched || typeof window === "undefined") return;
  pageHideWatched = true;
  window.addEventListener("pagehide", () => {
    for (const sync of [...awaitingSend]) sync.flush();
  });
}

// The edits not taken (`inflight`, then `buffer`, on `before`) placed over the back end's text
// `now`: all of them over what changed there meanwhile, or the buffer alone when the back end's text
// is just the in-flight edit taken. Null when they cannot be placed (made on another text, or not
// sendable).
/** @testOnly */
export function reapplied(
  before: Text,
  inflight: ChangeSet | null,
  buffer: ChangeSet | null,
  now: Text,
): ChangeSet | null {
  const unsent = inflight && buffer ? inflight.compose(buffer) : (inflight ?? buffer);
  if (!unsent) return null;
  if (unsent.length !== before.length) return null;
  try {
    if (inflight && inflight.apply(before).eq(now)) {
      if (!buffer) return ChangeSet.empty(now.length);
      toWire(buffer);
      return buffer;
    }
    const remote = ChangeSet.of(minimalChanges(before.toString(), now.toString()), before.length);
    const kept = unsent.map(remote, true);
    toWire(kept);
    return kept;
  } catch {
    return null;
  }
}

export class OutOfStepError extends Error {
  readonly kind = "editorOutOfStep";
}

export class EditSync {
  serverVersion: number;
  confirmed: Text;
  localText: Text;
  inflight: ChangeSet | null = null;
  buffer: ChangeSet | null = null;
  inflightBase = 0;
  inflightStale = false;
  rebases = 0;
  pendingRemote: Patch[] = [];
  flushScheduled = false;
  resyncing = false;
  generation = 0;
  disposed = false;
  // Set when a resync could not read the back end's text: the unsent edits stay in `buffer`.
  outOfStep = false;
  // What is unsent was typed before the file's new text that the back end took over.
  overDisk = false;
  // A hard resync put the unsent edits back over the back end's text, and none was taken since.
  private keptOnce = false;
  private sendSeq = 0;
  // The last edit sent, settled once the back end answered it either way.
  private travelling: Promise<void> | null = null;
  private waiters: (() => void)[] = [];
  private grace: ReturnType<typeof setTimeout> | null = null;
  private recovering: Promise<void> | null = null;

  constructor(
    version: number,
    text: string | Text,
    private backend: SyncBackend,
    private host: SyncHost,
    private schedule: Scheduler = spacedScheduler(),
  ) {
    this.serverVersion = version;
    this.confirmed = typeof text === "string" ? textOf(text) : text;
    this.localText = this.confirmed;
  }

  idle(): boolean {
    return !this.inflight && !this.buffer && !this.resyncing;
  }

  local(changes: ChangeSet): void {
    if (this.disposed || changes.empty) return;
    this.localText = changes.apply(this.localText);
    this.buffer = this.buffer ? this.buffer.compose(changes) : changes;
    this.scheduleFlush();
  }

  private scheduleFlush(): void {
    if (this.flushScheduled) return;
    this.flushScheduled = true;
    awaitingSend.add(this);
    watchPageHide();
    this.schedule(() => {
      this.flushScheduled = false;
      this.flush();
    });
  }

  flush(): void {
    if (!this.flushScheduled) awaitingSend.delete(this);
    if (this.disposed || this.inflight || !this.buffer || this.resyncing) return;
    if (this.outOfStep) {
      void this.recover();
      return;
    }
    this.inflight = this.buffer;
    this.buffer = null;
    this.inflightStale = false;
    this.send();
  }

  private send(): void {
    const sent = this.inflight!;
    // The in-flight set is replaced when patches are mapped over it; the send it belongs to is not.
    const seq = ++this.sendSeq;
    const generation = this.generation;
    this.inflightBase = this.serverVersion;
    let wire: WireChange[];
    try {
      wire = toWire(sent);
    } catch (e) {
      this.host.report(e);
      void this.hardResync();
      return;
    }
    const asked = this.backend.edit(this.serverVersion, wire, this.overDisk);
    // Its failure is handled with its answer below; here only its end counts.
    this.travelling = asked.then(() => undefined, orAbsent(undefined));
    asked.then(
      (version) => {
        if (!this.current(generation) || seq !== this.sendSeq || !this.inflight) return;
        this.acknowledge(version);
      },
      (error: unknown) => {
        if (!this.current(generation) || seq !== this.sendSeq || !this.inflight) return;
        this.rejected(error);
      },
    );
  }

  private current(generation: number): boolean {
    return !this.disposed && generation === this.generation;
  }

  private acknowledge(version: number): void {
    this.keptOnce = false;
    this.confirmed = this.inflight!.apply(this.confirmed);
    this.serverVersion = version;
    this.inflight = null;
    this.inflightStale = false;
    this.overDisk = false;
    this.rebases = 0;
    this.drain();
    this.flush();
    this.wake();
  }

  private rejected(error: unknown): void {
    if (errorKind(error) !== "editorOutOfSync") {
      this.host.report(error);
      void this.hardResync();
      return;
    }
    // A patch that came while the edit travelled means another writer got in first: the edit is
    // rebased on it and sent again, however often that happens. Only refusals with nothing come
    // meanwhile say the two copies disagree, and only those lead to the hard resync, which drops
    // what the user typed.
    if (this.inflightStale || this.serverVersion !== this.inflightBase) {
      this.resend();
      return;
    }
    this.rebases++;
    if (this.rebases > MAX_REBASES) {
      void this.hardResync();
      return;
    }
    this.resyncing = true;
    if (this.grace !== null) clearTimeout(this.grace);
    const seen = this.serverVersion;
    this.grace = setTimeout(() => {
      this.grace = null;
      if (this.disposed) return;
      if (this.serverVersion !== seen) {
        this.resyncing = false;
        this.resend();
      } else void this.rebaseOnSnapshot();
    }, GRACE_MS);
  }

  private resend(): void {
    this.resyncing = false;
    this.inflightStale = false;
    if (!this.inflight) {
      this.flush();
      return;
    }
    if (this.buffer) {
      this.inflight = this.inflight.compose(this.buffer);
      this.buffer = null;
    }
    this.send();
  }

  // The back end's text is read and folded in as one remote change; what is unsent survives it.
  private async rebaseOnSnapshot(): Promise<void> {
    const generation = this.generation;
    let snap: Snapshot;
    try {
      snap = await this.backend.snapshot();
    } catch (e) {
      if (!this.current(generation)) return;
      this.host.report(e);
      // Left as it was, what is in flight would be neither sent again nor dropped.
      void this.hardResync();
      return;
    }
    if (!this.current(generation)) return;
    this.foldSnapshot(snap);
    this.resend();
  }

  private foldSnapshot(snap: Snapshot): void {
    if (snap.version <= this.serverVersion) return;
    this.pendingRemote = this.pendingRemote.filter((p) => p.version > snap.version);
    // The file's take-over happened since, and its patch has not come: what it did is in the text.
    if ((snap.diskVersion ?? 0) > this.serverVersion && this.unsent()) {
      this.keepOverDisk(textOf(snap.text), snap.version);
      this.drain();
      return;
    }
    const changes = minimalChanges(this.confirmed.toString(), snap.text);
    this.applyPatch({ doc: 0, baseVersion: this.serverVersion, version: snap.version, changes });
    this.drain();
  }

  remote(patch: Patch): void {
    if (this.disposed || patch.version <= this.serverVersion) return;
    this.pendingRemote.push(patch);
    this.drain();
  }

  private drain(): void {
    for (;;) {
      this.pendingRemote = this.pendingRemote.filter((p) => p.version > this.serverVersion);
      const next = this.pendingRemote.find((p) => p.baseVersion === this.serverVersion);
      if (!next) return;
      this.pendingRemote = this.pendingRemote.filter((p) => p !== next);
      if (!this.applyPatch(next)) return;
    }
  }

  private applyPatch(patch: Patch): boolean {
    let remote: ChangeSet;
    try {
      remote = fromWire(patch.changes, this.confirmed.length);
    } catch (e) {
      this.host.report(e);
      void this.hardResync();
      return false;
    }
    if (patch.fromDisk && this.unsent()) {
      this.keepOverDisk(remote.apply(this.confirmed), patch.version);
      return true;
    }
    this.confirmed = remote.apply(this.confirmed);
    this.serverVersion = patch.version;
    if (this.inflight) {
      const mine = this.inflight;
      this.inflight = mine.map(remote, true);
      remote = remote.map(mine);
      this.inflightStale = true;
    }
    if (this.buffer) {
      const mine = this.buffer;
      this.buffer = mine.map(remote, true);
      remote = remote.map(mine);
    }
    if (!remote.empty) {
      this.localText = remote.apply(this.localText);
      this.host.applyRemote(remote, patch.workspaceEdit === true);
    }
    return true;
  }

  private unsent(): boolean {
    return !!this.inflight || !!this.buffer;
  }

  // The back end took the file's new text as that of a document without unsaved changes, while the
  // user's edits were unsent or on their way (and so refused, made on the text before). The views
  // keep the user's text; it goes back as one change over the file's, which puts the document in
  // conflict with the file: the user then reloads or keeps it.
  private keepOverDisk(disk: Text, version: number): void {
    this.confirmed = disk;
    this.serverVersion = version;
    this.inflight = null;
    this.inflightStale = false;
    this.rebases = 0;
    const change = minimalChanges(disk.toString(), this.localText.toString());
    if (change.length === 0) {
      this.buffer = null;
      this.overDisk = false;
      this.host.matchesDisk();
      this.wake();
      return;
    }
    this.buffer = ChangeSet.of(change, disk.length);
    this.overDisk = true;
    this.scheduleFlush();
  }

  // Replaces the page's copy with the back end's, what the user typed and the back end had not taken
  // put back over it. When the back end cannot be read, nothing the user typed is dropped either: it
  // waits, composed on the last agreed text, until a resync succeeds.
  async hardResync(): Promise<void> {
    const generation = ++this.generation;
    this.resyncing = true;
    if (this.grace !== null) clearTimeout(this.grace);
    this.grace = null;
    // The back end's text is read once the edit on its way is answered: whether it took it or not,
    // the text then says.
    if (this.travelling) await this.travelling;
    let snap: Snapshot;
    try {
      if (generation !== this.generation || this.disposed) return;
      snap = await this.backend.snapshot();
    } catch (e) {
      if (generation !== this.generation || this.disposed) return;
      this.host.report(e);
      this.keepUnsent();
      this.resyncing = false;
      this.setOutOfStep(true);
      this.wake();
      return;
    }
    if (generation !== this.generation || this.disposed) return;
    const before = this.confirmed;
    const inflight = this.inflight;
    const buffer = this.buffer;
    this.inflight = null;
    this.buffer = null;
    this.inflightStale = false;
    this.overDisk = false;
    this.rebases = 0;
    this.pendingRemote = this.pendingRemote.filter((p) => p.version > snap.version);
    this.confirmed = textOf(snap.text);
    this.serverVersion = snap.version;
    // What the user typed and the back end has not taken goes again over its text. Kept once: if the
    // back end refuses it into another resync before taking any edit, it cannot be placed there.
    const kept = this.keptOnce ? null : reapplied(before, inflight, buffer, this.confirmed);
    this.keptOnce = kept !== null && !kept.empty;
    const target = kept ? kept.apply(this.confirmed) : this.confirmed;
    const change = minimalChanges(this.localText.toString(), target.toString());
    // Edits the back end's text already holds were not lost.
    const lost = (inflight || buffer) && !kept && change.length > 0;
    if (change.length > 0) {
      const changes = ChangeSet.of(change, this.localText.length);
      this.localText = target;
      this.host.applyRemote(changes, false);
    }
    if (kept && !kept.empty) this.buffer = kept;
    this.resyncing = false;
    this.setOutOfStep(false);
    if (lost) this.host.editsLost();
    this.drain();
    this.flush();
    this.wake();
  }

  private keepUnsent(): void {
    if (this.inflight) this.buffer = this.buffer ? this.inflight.compose(this.buffer) : this.inflight;
    this.inflight = null;
    this.inflightStale = false;
    this.rebases = 0;
  }

  private setOutOfStep(out: boolean): void {
    if (this.outOfStep === out) return;
    this.outOfStep = out;
    this.host.outOfStep(out);
  }

  // Out of step: reads the back end's text again and folds it under the kept edits, then sends them.
  recover(): Promise<void> {
    if (!this.outOfStep || this.disposed) return Promise.resolve();
    this.recovering ??= (async () => {
      const generation = this.generation;
      this.resyncing = true;
      try {
        const snap = await this.backend.snapshot();
        if (!this.current(generation)) return;
        this.resyncing = false;
        this.foldSnapshot(snap);
        this.setOutOfStep(false);
        this.flush();
      } catch (e) {
        if (this.current(generation)) this.host.report(e);
      } finally {
        if (this.current(generation)) this.resyncing = false;
        this.recovering = null;
        this.wake();
      }
    })();
    return this.recovering;
  }

  whenIdle(): Promise<void> {
    this.flush();
    if (this.idle() || this.disposed || (this.outOfStep && !this.inflight && !this.resyncing)) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  private wake(): void {
    if (!this.idle() && !this.disposed && !(this.outOfStep && !this.inflight && !this.resyncing)) return;
    const waiting = this.waiters;
    this.waiters = [];
    for (const w of waiting) w();
  }

  dispose(): void {
    this.disposed = true;
    awaitingSend.delete(this);
    if (this.grace !== null) clearTimeout(this.grace);
    this.grace = null;
    const waiting = this.waiters;
    this.waiters = [];
    for (const w of waiting) w();
  }
}
