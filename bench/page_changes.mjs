// What changes in a page while a benchmark works it: each element outside `ignored` (a selector)
// that a mutation touched, by kind and a short path, and the animations still running.

// page.evaluate(watchChanges, ignored) starts counting.
export const watchChanges = (ignored) => {
  const name = (n) => {
    const el = n instanceof Element ? n : n.parentElement;
    const path = [];
    for (let at = el; at && path.length < 5; at = at.parentElement)
      path.unshift(
        `${at.tagName.toLowerCase()}${typeof at.className === "string" && at.className ? "." + at.className.split(" ")[0] : ""}`,
      );
    return path.join(">");
  };
  window.__changed = new Map();
  new MutationObserver((records) => {
    for (const r of records) {
      const el =
        r.target instanceof Element ? r.target : r.target.parentElement;
      if (el?.closest(ignored)) continue;
      const key = `${r.type}${r.attributeName ? ` ${r.attributeName}` : ""} ${name(r.target)}`;
      window.__changed.set(key, (window.__changed.get(key) ?? 0) + 1);
    }
  }).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
};

// page.evaluate(watchedChanges, top): the `top` most changed, and every running animation.
export const watchedChanges = (top) => ({
  changed: [...window.__changed].sort((a, b) => b[1] - a[1]).slice(0, top),
  animated: [...document.querySelectorAll("*")]
    .filter((el) => getComputedStyle(el).animationName !== "none")
    .map((el) => {
      const path = [];
      for (let at = el; at && path.length < 5; at = at.parentElement)
        path.unshift(
          `${at.tagName.toLowerCase()}${typeof at.className === "string" && at.className ? "." + at.className.split(" ")[0] : ""}`,
        );
      return `${getComputedStyle(el).animationName} visible=${el.checkVisibility()} ${path.join(">")}`;
    }),
});
