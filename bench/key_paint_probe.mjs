// What the page benchmarks that type share: the key-to-paint probe and a quantile.

// Installed in the page: for each keydown, the time from the event to the first frame after
// `selector` changed, pushed to `window.__paints`.
export const PROBE = (selector) => {
  window.__paints = [];
  let pending = null;
  document.addEventListener(
    "keydown",
    (e) => {
      pending = e.timeStamp;
    },
    true,
  );
  new MutationObserver(() => {
    if (pending === null) return;
    const start = pending;
    pending = null;
    requestAnimationFrame(() =>
      window.__paints.push(performance.now() - start),
    );
  }).observe(document.querySelector(selector), {
    childList: true,
    subtree: true,
    characterData: true,
  });
};

export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(q * (sorted.length - 1))];
};
