// The coordination server's initiatives below the general task list: the list (from its cache when
// the server cannot be read), each initiative copied, edited, moved to another state or archived,
// and a local task published to the server.
export default (): Record<string, string> => ({
  "resident.heading": "Initiatives on the server",
  "resident.refresh": "Refresh",
  "resident.reading": "Reading the server's initiatives…",
  "resident.empty": "The server holds no open initiatives.",
  "resident.stale": "Read at {time}; the server cannot be read now.",
  "resident.origin": "Server",
  "resident.copy": "Copy",
  "resident.edit": "Edit",
  "resident.archive": "Archive",
  "resident.editTitle": "Edit Initiative",
  "resident.staleEdition":
    "Someone changed this initiative on the server since it was read. This is the version the server holds now; nothing was saved.",
  "resident.archiveTitle": "Archive Initiative",
  "resident.archiveConfirm": "Archive «{title}» on the server? It leaves the list of open initiatives.",
  "resident.archiveAction": "Archive",
  "resident.publish": "Publish",
  "resident.publishOf": "Publish {task} to the server",
  "resident.publishNeedsStellwort":
    "Publishing needs the coordination server's address and a client token file in the preferences.",
  "resident.publishTitle": "Publish Task",
  "resident.publishConfirm": "Publish «{title}» to the coordination server as an initiative?",
  "resident.publishAction": "Publish",
  "resident.pendingPublish": "Not confirmed",
  "resident.pendingPublishHint":
    "This task was sent to the server but the server has not confirmed it. Publish it again to confirm it.",
  "resident.cause.notConfigured":
    "No coordination server is set up: give its address and a client token file in the preferences.",
  "resident.cause.unauthorized": "The server did not accept the client token.",
  "resident.cause.forbidden": "The client token may not do this.",
  "resident.cause.unreachable": "The server could not be reached.",
  "resident.cause.conflict": "The server holds another initiative under this id (it differs in {members}).",
  "resident.cause.archived": "The initiative is archived.",
  "resident.cause.staleEdition": "Someone changed this initiative since it was read.",
  "resident.cause.notFound": "The server has no such initiative.",
  "resident.cause.refused": "The server refused it.",
});
