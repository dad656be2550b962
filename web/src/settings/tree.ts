// The page tree of the settings dialog and its search: pure functions over the registered pages, with
// the texts resolved by the caller.
import { DEFAULT_PAGE_ORDER, type SettingsPage } from "../floor/settingsPages";

export interface SettingsTreeNode {
  // The page id, or "group:" and the group key.
  key: string;
  title: string;
  page?: SettingsPage;
  descriptionKey?: string;
  children: SettingsTreeNode[];
  order: number;
  // Set by the search: whether the page itself matched (a node can stay for its descendants alone).
  matched?: boolean;
}

export const GROUP_PREFIX = "group:";

export interface PageTexts {
  title(page: SettingsPage): string;
  // A catalog key's text.
  text(key: string): string;
}

const orderOf = (page: SettingsPage) => page.order ?? DEFAULT_PAGE_ORDER;

// The registered page whose id is the longest proper dot-prefix of this one's.
function parentOf(id: string, ids: ReadonlySet<string>): string | null {
  for (let at = id.lastIndexOf("."); at > 0; at = id.lastIndexOf(".", at - 1)) {
    const prefix = id.slice(0, at);
    if (ids.has(prefix)) return prefix;
  }
  return null;
}

function sortNodes(nodes: SettingsTreeNode[]): void {
  nodes.sort((a, b) => a.order - b.order || a.title.localeCompare(b.title));
  for (const n of nodes) sortNodes(n.children);
}

export function buildTree(pages: readonly SettingsPage[], texts: PageTexts): SettingsTreeNode[] {
  const ids = new Set(pages.map((p) => p.id));
  const nodes = new Map<string, SettingsTreeNode>();
  for (const page of pages)
    nodes.set(page.id, { key: page.id, title: texts.title(page), page, children: [], order: orderOf(page) });
  const top: SettingsTreeNode[] = [];
  const groups = new Map<string, SettingsTreeNode>();
  for (const page of pages) {
    const node = nodes.get(page.id)!;
    const parent = parentOf(page.id, ids);
    if (parent) {
      nodes.get(parent)!.children.push(node);
    } else if (page.groupKey) {
      let group = groups.get(page.groupKey);
      if (!group) {
        group = {
          key: GROUP_PREFIX + page.groupKey,
          title: texts.text(page.groupKey),
          descriptionKey: `${page.groupKey}.description`,
          children: [],
          order: node.order,
        };
        groups.set(page.groupKey, group);
        top.push(group);
      }
      group.order = Math.min(group.order, node.order);
      group.children.push(node);
    } else {
      top.push(node);
    }
  }
  sortNodes(top);
  return top;
}

export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

// The texts a page is found by: its and its ancestors' titles, its group's title, its keywords and
// its labels.
function searchedTexts(node: SettingsTreeNode, ancestors: readonly SettingsTreeNode[], texts: PageTexts): string[] {
  const page = node.page;
  if (!page) return [];
  return [
    ...ancestors.map((a) => a.title),
    node.title,
    ...(page.keywordKeys ?? []).map((k) => texts.text(k)),
    ...(page.labelKeys ?? []).map((k) => texts.text(k)),
    ...(page.dynamicLabels?.() ?? []),
  ];
}

function matchesAll(haystack: readonly string[], words: readonly string[]): boolean {
  const lower = haystack.map((t) => t.toLowerCase());
  return words.every((w) => lower.some((t) => t.includes(w)));
}

// The tree with only the pages that match every word and the nodes above them; a kept node is marked
// `matched` when its own page matches.
export function filterTree(
  nodes: readonly SettingsTreeNode[],
  words: readonly string[],
  texts: PageTexts,
): SettingsTreeNode[] {
  if (words.length === 0) return [...nodes];
  const walk = (list: readonly SettingsTreeNode[], ancestors: SettingsTreeNode[]): SettingsTreeNode[] => {
    const out: SettingsTreeNode[] = [];
    for (const node of list) {
      const children = walk(node.children, [...ancestors, node]);
      const matched = node.page !== undefined && matchesAll(searchedTexts(node, ancestors, texts), words);
      if (matched || children.length > 0) out.push({ ...node, children, matched });
    }
    return out;
  };
  return walk(nodes, []);
}

// The pages of a filtered tree that matched, in tree order.
export function matchingPages(nodes: readonly SettingsTreeNode[]): SettingsPage[] {
  const out: SettingsPage[] = [];
  const walk = (list: readonly SettingsTreeNode[]) => {
    for (const n of list) {
      if (n.page && n.matched !== false) out.push(n.page);
      walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

// The keys from the top down to the node with that key (both included); empty when it is not there.
export function pathTo(nodes: readonly SettingsTreeNode[], key: string): SettingsTreeNode[] {
  for (const n of nodes) {
    if (n.key === key) return [n];
    const below = pathTo(n.children, key);
    if (below.length > 0) return [n, ...below];
  }
  return [];
}

// The nodes shown, in order, with their depth: children only of expanded nodes.
export function visibleNodes(
  nodes: readonly SettingsTreeNode[],
  expanded: (node: SettingsTreeNode) => boolean,
): { node: SettingsTreeNode; depth: number }[] {
  const out: { node: SettingsTreeNode; depth: number }[] = [];
  const walk = (list: readonly SettingsTreeNode[], depth: number) => {
    for (const node of list) {
      out.push({ node, depth });
      if (node.children.length > 0 && expanded(node)) walk(node.children, depth + 1);
    }
  };
  walk(nodes, 0);
  return out;
}

interface Segment {
  text: string;
  mark: boolean;
}

// The text cut where any of the words occurs (case apart), the occurrences marked.
export function highlightSegments(value: string, words: readonly string[]): Segment[] {
  if (words.length === 0 || value === "") return [{ text: value, mark: false }];
  const lower = value.toLowerCase();
  const marked = new Array<boolean>(value.length).fill(false);
  for (const w of words)
    for (let at = lower.indexOf(w); at >= 0; at = lower.indexOf(w, at + 1)) marked.fill(true, at, at + w.length);
  const out: Segment[] = [];
  for (let i = 0; i < value.length;) {
    let j = i;
    while (j < value.length && marked[j] === marked[i]) j++;
    out.push({ text: value.slice(i, j), mark: marked[i] });
    i = j;
  }
  return out;
}
