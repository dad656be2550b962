// The one rule for a store that reads again at each change: the commands run on threads of their
// own, so an earlier read can answer after a later one, and only the newest read asked stands (an
// older answer coming in late would bring back what the change replaced). Views keep the same rule
// through `useRead`.

// Starts a read of `key` (nothing, for a store that reads one thing) and gives the check to make
// once its answer is in: whether no later read of the same key began since.
type NewestRead<K> = (key: K) => () => boolean;

export function newestRead<K = void>(): NewestRead<K> {
  const newest = new Map<K, number>();
  return (key) => {
    const mine = (newest.get(key) ?? 0) + 1;
    newest.set(key, mine);
    return () => newest.get(key) === mine;
  };
}
