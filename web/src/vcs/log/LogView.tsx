// The Git window's log: branches pane, filters, the commit list with its graph, and the details.
export function LogView({ tabId }: { tabId: string }) {
  void tabId;
  return null;
}
