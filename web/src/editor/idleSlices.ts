// Work done in slices while the page is idle, and at least a short slice this often while it is not.

// What a slice spends when the browser is not idle (the slice came at its timeout) or gives no deadline.
const BUSY_SLICE_MS = 5;
// A busy page still gets a slice this often.
const SLICE_EVERY_MS = 100;

// `then` is called in the next idle slice with the milliseconds it may spend.
export const idle = (then: (ms: number) => void): void => {
  if (typeof requestIdleCallback === "function")
    requestIdleCallback((d) => then(d.didTimeout ? BUSY_SLICE_MS : Math.max(BUSY_SLICE_MS, d.timeRemaining())), {
      timeout: SLICE_EVERY_MS,
    });
  else setTimeout(() => then(BUSY_SLICE_MS), 0);
};
