// Ids of cancellable operations: prefix, time in base 36, and a counter of this generator.
export function requestIdGenerator(prefix: string, now: () => number = Date.now): () => string {
  let count = 0;
  return () => `${prefix}-${now().toString(36)}-${++count}`;
}
