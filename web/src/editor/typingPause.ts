// A pause in a view's typing: work asked for while keys go in waits for it. `holds()` answers whether
// the last key is under `ms` old, and if so `then` runs once the keys have stopped for `ms`, however
// many times it was held meanwhile. One timer a run of keys, moved on only when it fires.
interface TypingPause {
  typed(): void;
  holds(): boolean;
  stop(): void;
}

export function typingPause(ms: number, then: () => void, now = () => performance.now()): TypingPause {
  let last = -Infinity;
  let held = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const settle = () => {
    const left = last + ms - now();
    if (left > 0) {
      timer = setTimeout(settle, left);
      return;
    }
    timer = null;
    if (!held) return;
    held = false;
    then();
  };
  return {
    typed() {
      last = now();
    },
    holds() {
      if (now() - last >= ms) return false;
      held = true;
      timer ??= setTimeout(settle, last + ms - now());
      return true;
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      held = false;
    },
  };
}
