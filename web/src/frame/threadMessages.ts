// The message line belongs to the thread it was written under: switching threads puts the line
// aside and shows the shown thread's own, empty when it has none. What the window said before any
// thread was shown stays with the first one shown.
import { windowNotifications } from "../floor/notifications";
import { threadsState } from "../threads/store";

type Line = { message: string; messageKey: string | null };

export function followThreadMessages(): () => void {
  const aside = new Map<string | null, Line>();
  let shown = threadsState.get().active;
  return threadsState.subscribe(() => {
    const now = threadsState.get().active;
    if (now === shown) return;
    const { message, messageKey } = windowNotifications.get();
    if (shown !== null) aside.set(shown, { message, messageKey });
    const before = shown;
    shown = now;
    const next = aside.get(now) ?? (before === null ? { message, messageKey } : { message: "", messageKey: null });
    aside.delete(now);
    windowNotifications.update((s) =>
      s.message === next.message && s.messageKey === next.messageKey ? s : { ...s, ...next },
    );
  });
}
