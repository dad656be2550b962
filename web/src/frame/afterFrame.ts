// Runs work once the frame being drawn is out: the task after the next animation frame, or after
// `withoutFrameMs` in a window that draws no frame (hidden). Answers the cancel.
export function afterFrameOut(run: () => void, withoutFrameMs = 100): () => void {
  let done = false;
  const timers: ReturnType<typeof setTimeout>[] = [];
  const once = () => {
    if (done) return;
    cancel();
    run();
  };
  const frame = requestAnimationFrame(() => timers.push(setTimeout(once, 0)));
  timers.push(setTimeout(once, withoutFrameMs));
  function cancel() {
    done = true;
    cancelAnimationFrame(frame);
    timers.forEach(clearTimeout);
  }
  return cancel;
}
