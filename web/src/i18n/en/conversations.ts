// Texts of a thread's conversations tab.
export default (): Record<string, string> => ({
  "conversations.empty": "This thread has no conversations",
  "conversations.unreadable": "Conversations could not be read: {detail}",
  "conversations.open": "Open",
  "conversations.closed": "Closed",
  "conversations.with": "With {who}",
  "conversations.party": "{name} ({folder})",
  "conversations.thisThread": "This thread",
  "conversations.closedBy": "Closed by {who}",
  "conversations.noAgreement": "Closed without an agreement",
  "conversations.delivery.off":
    "Automatic delivery is off for every thread: {name} gets the notice in its task list and waits for you.",
  "conversations.delivery.notListening":
    "{name} is not listening: the notice waits in its task list until you send it.",
  "conversations.delivery.halted":
    "{name} stopped receiving after its limit of automatic deliveries: the notice waits until you act on that thread.",
  "conversations.messages": "Messages",
});
