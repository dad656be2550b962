// A listener for CSS animations' iteration events anywhere in a document has Blink draw a frame at
// every vsync over the last 40 ms before each iteration of each running animation (it must fire the
// event on time), where it otherwise draws only the frames an animation changes: with the caret's
// blink that is four frames a second more at rest, each the whole page's style, paint and layers.
// Nothing in the window handles these events, but React listens for every event it knows on each
// root and portal container, so those containers take no listener for them. React marks a container
// as listening (an own key "_reactListening…") before it adds its listeners; others keep theirs.
const ITERATION = new Set(["animationiteration", "webkitAnimationIteration"]);
const IGNORING = Symbol("ignoring iteration listeners");

const fromReact = (target: EventTarget) => Object.keys(target).some((key) => key.startsWith("_reactListening"));

type Add = EventTarget["addEventListener"] & { [IGNORING]?: true };

// Installed once on `proto` (the window's EventTarget prototype), before anything listens.
export function ignoreIterationListeners(proto: EventTarget = EventTarget.prototype): void {
  const add = proto.addEventListener as Add;
  if (add[IGNORING]) return;
  const filtered: Add = function (this: EventTarget, type, listener, options) {
    if (ITERATION.has(type) && fromReact(this)) return;
    add.call(this, type, listener, options);
  };
  filtered[IGNORING] = true;
  Object.defineProperty(proto, "addEventListener", {
    value: filtered,
    writable: true,
    configurable: true,
    enumerable: false,
  });
}
