// What the user reads for each kind of application error; {name} takes the field of the error's data,
// {0}, {1} its details by position.
export default (): Record<string, string> => ({
  "error.noHomeDir": "There is no home directory to work from.",
  "error.profileNotFound": "Agent profile “{0}” was not found.",
  "error.profileInvalid": "Agent profile “{0}” is not valid: {1}",
  "error.sessionExists": "Session “{0}” is already running.",
  "error.sessionNotFound": "Session “{0}” is not running.",
  "error.deliveryHeld":
    "The session did not take the delivery: {cause} after {elapsedMs} ms. Nothing of it was written.",
  "error.spawnFailed": "The agent could not be started: {0}",
  "error.ptyError": "Terminal error: {0}",
  "error.ioError": "Disk error: {0}",
  "error.poisoned":
    "Something went wrong inside the application and this action cannot be trusted. Restarting it is the safe way out.",
  "error.notImplemented": "That is not built yet: {0}",
  "error.invalidThreadName": "“{0}” cannot be used as a thread name: {1}",
  "error.threadExists": "A thread with the id “{0}” already exists.",
  "error.threadNameTaken": "“{name}” cannot be used: {conflict}. Pick another name.",
  "error.threadIdHeldByUnreadableRecord":
    "The id “{id}” is held by a record this version cannot read: {path} ({reason}). It is left untouched because it may belong to another tool. Pick another name, or look at that file.",
  "error.threadNotFound": "Thread “{0}” was not found.",
  "error.rootAlreadyMounted": "Thread “{id}” already has {repo} mounted.",
  "error.rootMissing":
    "The root {path} is gone: it does not exist, it is empty, or it stopped being a git worktree. Nothing can be started there; if it was a worktree that got deleted, create it again.",
  "error.taskTextInvalid": "{0}",
  "error.taskDescriptionInvalid": "{0}",
  "error.taskPriorityInvalid": "{0}",
  "error.tasksImportInvalid": "{0}",
  "error.threadDirty": "Thread “{id}” has uncommitted changes in: {roots}",
  "error.threadUnmerged":
    "Thread “{id}” has work that is on no integration branch: {roots}. Nothing was deleted. Integrate it, or confirm explicitly that you accept losing it.",
  "error.rollbackIncomplete": "{cause} What is more, the rollback left these behind: {leftBehind}",
  "error.threadNotFullyRemoved": "Thread “{id}” was not fully removed; these are still on disk: {leftBehind}",
  "error.threadAlreadyDeleting":
    "Thread “{id}” is already being deleted: the destruction under way is the only one that runs.",
  "error.threadNotInProject":
    "Thread “{thread}” is not one of the threads of project “{project}”, so nothing was wrapped.",
  "error.threadAlreadyInDevelopment":
    "Thread “{thread}” already belongs to the development “{development}”, so it is not a loose thread and nothing was wrapped.",
  "error.threadWithoutRoots": "Thread “{thread}” has no roots, so there is no tuple to move and nothing was wrapped.",
  "error.threadRoleRequired":
    "The role could not be settled: the thread has “{threadRole}” and the call sent “{received}” (empty means none). A thread keeps the role it has, and one without a role needs one. Nothing was wrapped.",
  "error.gitError": "Git error: {0}",
  "error.emptyMessage": "The commit message is empty; nothing was committed.",
  "error.pathOutsideRoot": "“{0}” is outside the root “{1}” and will not be touched.",
  "error.fileTooLarge": "“{path}” is {bytes} bytes; the limit is {limit}.",
  "error.fileNotText": "“{0}” is not valid UTF-8, so it cannot be opened as text.",
  "error.notAnExistingFile": "“{0}” does not exist; the application does not create project files.",
  "error.engineUnavailable":
    "quorrel was not found on the PATH. The governance model needs version {minimum} or newer; threads and sessions keep working without it.",
  "error.engineTooOld":
    "quorrel {found} is older than this version needs ({minimum} or newer). Update it with npm i -g quorrel.",
  "error.projectionUnsupported":
    "The model projection is version {found} and this application understands {supported}. Update the application.",
  "error.engineFailed": "The quorrel engine failed: {0}",
  "error.engineInstallNoManager": "Neither npm nor pnpm is on the PATH. Install Node.js to get npm, then try again.",
  "error.engineInstallBusy": "An installation of the governance engine is already running.",
  "error.engineInstallElevationNotOffered":
    "Installing as administrator is only offered after an attempt fails for lack of permissions.",
  "error.engineInstallSpawnFailed": "The package manager could not be started: {0}",
  "error.runAlreadyLive": "A “{kind}” is already running in this thread. Stop it before starting another.",
  "error.commandsUnreadable": "The declared commands cannot be read: {path} ({reason}). The file is left untouched.",
  "error.drovikExeUndeclared":
    "There is no Drovikar executable: none is declared in the view settings and none was found in {searched}. Install drovik from its web site, or write the path of its executable in the view settings.",
  "error.drovikExeMissing":
    "There is no file at {path} right now. Rebuild it or reconnect the drive; the path is kept exactly as it was written.",
  "error.governedRootMissing":
    "This thread has no governed root, and there is nowhere for Drovikar to run without one.",
  "error.governedRootAmbiguous":
    "This thread has more than one governed root, and a run of Drovikar is not going to pick one for you: choosing wrong is hours of work on the wrong repository, with no warning.",
  "error.chainTaskInOtherRepository":
    "The model declares this task for {repository} ({path}), and this development mounts {governed}. Launch it from a development that mounts {repository}, or correct the task's repository in the model. Nothing was created.",
  "error.chainTaskOutsideGovernedRoot":
    "Everything this task writes is in the governance repository ({entries}, in {governance}), and a chain only works in the product. Do it from a governance session, or correct the task's repository in the model. Nothing was created.",
  "error.chainTaskRepositoryAbsent":
    "The model declares this task for {repository} ({path}), and there is no git repository at that path on this machine. Clone it there, or correct the task's repository in the model. Nothing was created.",
  "error.chainTaskRepositoryUnresolved":
    "This task declares {repository}, and the model does not resolve it to one repository with a path: nothing declares that id, two things do, or the one that does publishes no path. Correct the task's repository in the model, or declare that repository. Nothing was created.",
  "error.chainSpecRepositoryMismatch":
    "{repository} is not a repository of {domain}, which is the domain of this task or of its spec, so the chain is not going to run there. Correct the task's repository in the model, or the domains of {repository}. Nothing was created.",
  "error.chainTaskNotReady":
    "The engine publishes {identifier} as not ready yet: it is waiting for {blockedBy}. Launch it once those are done. Nothing was created.",
  "error.requirementUnwritable": "The task could not be written to {path} ({reason}), so there is nothing to run.",
  "error.taskNotRealized":
    "This task has no development noted on it, so there is no thread and no roots to resolve. Realize it and this works; it is not guessed from the title.",
  "error.taskDevelopmentMissing":
    "The development “{development}” noted on this task is not in the catalog any more, and no other one is used instead.",
  "error.governanceThreadMissing":
    "No thread of that development has a role the model declares as writing governance, so there is nothing to launch the chain from.",
  "error.governanceThreadAmbiguous":
    "That development has more than one thread whose role the model declares as writing governance, and the chain is not going to pick one for you.",
  "error.governanceArtifactMissing":
    "Neither does this development declare a piece of work nor does any task of the model declare the branch of its governance root, so there are no pending tasks to ask for.",
  "error.governanceRefreshDetached":
    "The governance worktree at {path} has a detached HEAD, so there is no branch to merge {trunk} into. Nothing was touched.",
  "error.governanceRefreshDirty":
    "The governance worktree has uncommitted changes in {paths}, so it was not refreshed and nothing was touched. Committing them belongs to the thread's session.",
  "error.governanceRefreshConflict":
    "Merging {trunk} clashed in {paths}. The merge was aborted and the governance worktree is as it was: resolving the clash belongs to the thread's session.",
  "error.governanceRefreshIncomplete":
    "Merging {trunk} clashed in {paths} and the merge could not be aborted: the governance worktree is left HALF-MERGED, and it was not refreshed. Git said: {message}",
  "error.taskAlreadyLaunching":
    "That task already has a launch in flight, and a task is not launched twice at the same time. Wait for the one that is running to finish.",
  "error.identifierAlreadyLaunching":
    "That identifier already has a run in flight, and the same one is not launched twice at the same time: it would be the same branch, the same working tree and the same record. Wait for the one that is running, or stop it. Another identifier of the same task can be launched now.",
  "error.taskAlreadyDeveloping":
    "That task already has a development working on it: {name} ({development}). Cancel it and the task can be launched again from scratch.",
  "error.developmentRoleTaken":
    "That development already has a thread for the role that writes the governed repository. Use the one that is there — a second would be an ambiguity nobody asked for.",
  "error.developmentRoleMissing":
    "The governance model declares no role that writes the governed repository, so there is no thread to create.",
  "error.developmentRoleAmbiguous":
    "The model declares more than one role that writes the governed repository, and one is not going to be picked for you.",
  "error.threadInstructionsUnwritable":
    "The thread was created, and its instructions file could not be written ({reason}). The thread is there; the file is what is missing.",
  "error.drovikBranchDetached":
    "The worktree at {path} is not on any branch, and a detached HEAD is never published. Check out a branch there; a run happens on its worktree’s own branch.",
  "error.drovikBranchIntegration":
    "“{branch}” is an integration branch, and this flow never publishes one. A run happens on its worktree’s own branch.",
  "error.drovikBranchUnpublished": "The branch “{branch}” could not be published, so the run did not start: {reason}",
  "error.worktreeResetLive":
    "An execution of this thread ({kind}) is alive in that worktree. Stop it and reset then; nothing was touched.",
  "error.worktreeNotManaged":
    "{path} is not a linked worktree this application manages — the main working tree of a repository is never reset. Nothing was touched.",
  "error.worktreeResetLocked":
    "The run record at {resource} could not be retired ({reason}). Nothing of it was lost: it is whole under its name and resuming is still possible. Close whatever holds it open and reset again.",
  "error.worktreeResetIncomplete": "The reset did not finish: {reason}. Resetting again finishes what was left.",
  "error.notAProject": "{root} is not a project yet.",
  "error.projectExists": "{root} is already a project. Open it instead of creating it again.",
  "error.projectLive": "Project “{id}” has live work: {live}. Confirm it to end it.",
  "error.projectMissing": "Project “{0}” does not exist in this installation.",
  "error.projectNotOpen":
    "Project “{0}” is not open any more, so nothing was created. Open it again and try once more.",
  "error.projectUnreadable":
    "{path} cannot be read ({reason}). It is left untouched because it may belong to another version; look at it, or pick another folder.",
  "error.notAGovernanceRepo": "{root} is not a quorrel governance repository, so there is nothing to import there.",
  "error.upgradeDirty":
    "That repository has uncommitted changes and the adaptation writes into files you edit: {entries}. Commit or stash them, then import it again.",
  "error.upgradeFailed":
    "The engine could not finish the adaptation, and the repository may hold partial changes. Nothing was undone and nothing was registered. The engine said: {text}",
  "error.emptyName": "A project needs a name, and this one is blank.",
  "error.createInFlight": "Another project is being created right now. Wait for it to finish.",
  "error.initFailed":
    "The engine could not start the governance, so nothing was opened. What it wrote is left where it is, and nothing was undone. The engine said: {text}",
  "error.languageNotFound": "There is no language pack “{0}”.",
  "error.languageInvalid": "Language pack “{0}” cannot be read: {1}",
  "error.orphansAlreadyRemoving":
    "The orphan worktrees of this project are already being removed. Wait for that removal to finish.",
  "error.orphanNotOffered":
    "{path} is not a worktree slot of this project, so nothing was touched. Only what the list offered can be removed.",
  "error.catalogUnreadable":
    "The records at {path} could not be read ({reason}), so nothing can be classified: a list over half the records would lie about who names what.",
  "error.oneShotUndeclared":
    "Agent profile “{profileId}” does not declare how to run without a console, so it cannot formalize a prompt. Declare it in Agent profiles.",
  "error.formalizeEmpty": "There is nothing to formalize: the description is empty.",
  "error.formalizeTooLong":
    "The description has {length} characters, and an agent can be asked to formalize at most {max}.",
  "error.formalizeBusy": "A prompt is already being formalized. Wait for it to finish, or stop it.",
  "error.formalizeNotStarted": "The agent could not be started: {message}",
  "error.formalizeFailed": "The agent exited with code {code} and left no answer.",
  "error.formalizeTimedOut": "The agent did not answer in {seconds} seconds, and it was stopped.",
  "error.formalizeStopped": "Formalizing was stopped before the agent answered.",
  "error.formalizeNoAnswer": "The agent finished without an answer that can be used ({reason}).",
  "error.formalizeAnswerTooLong":
    "The agent's answer does not fit in the description, which holds at most {max} characters.",
  "error.taskDoneEngine":
    "The engine did not put the task in done, and nothing was left behind: the folder and the branch the chain had created were retired. It exited with {code} and said: {output}",
  "error.taskDoneStopped":
    "The chain stopped at {step}, and nothing was undone: a commit that was not pushed is still in its folder, and a branch that was pushed is still in the remote. It said: {message}",
  "error.closeEngineUnresolved":
    "No engine was resolved for this thread in its session's environment (profile {profile}, searched {searched}, at {resolvedAt}), so nothing was run. Start a session of this thread with an environment that has quorrel, and close again.",
  "error.closeBranchWithoutLane":
    "The governance worktree is on {branch}, which has no lane (no / in its name), so the closing commit has no prefix and the push would reach a trunk. Nothing was touched.",
  "error.closeValidationFailed":
    "The {step} validation exited {code}; nothing was staged and nothing was written to git. It said: {output}",
  "error.closeForeignChanges": "The tree has changes that are not the task's, so nothing was staged: {paths}",
  "error.closeStopped": "The close chain stopped at {step}, and nothing was undone. It said: {message}",
  "error.emptyUrl": "This needs the URL of a repository, and this one is blank.",
  "error.destinationNotEmpty": "{path} already exists and is not empty. Nothing was written.",
  "error.destinationInsideKnownRepository":
    "{path} falls inside {repository}, which this application already carries. Nothing was written.",
  "error.repositoryUnreachable":
    "The repository could not be reached, and nothing was written anywhere — not on this disk and not in the remote. Git said: {text}",
  "error.cloneFailed": "The repository could not be brought, and nothing was left behind. Git said: {text}",
  "error.repositoryNotDeclared": "The model does not declare a remote for the repository {id}.",
  "error.bootstrapTasksRefused": "The next tasks were not added: {reason}",
  "error.adoptFailed":
    "The engine could not adopt the repository, so nothing was opened and nothing was undone. The clone is left at {clone}. The engine said: {text}",
  "error.developmentBranchInvalid":
    "Git does not accept «{branch}» as a branch name. Nothing was created: no worktree, no branch and no thread.",
  "error.developmentBranchTaken":
    "The branch {branch} already exists in {repository} ({found}), and a launch never reuses a branch it did not create. Choose another name. Nothing was created.",
  "error.trunkMissing":
    "{repository} has neither origin/{trunk} nor a local {trunk}, so its development branch has nowhere to start from. Nothing was created.",
  "error.trunkInvalid": "Git does not accept «{trunk}» as a branch name, so the trunk was not saved.",
  "error.developmentMergeRefused":
    "Nothing was merged into {branch}: {reason}. {paths} The task branch is kept, and nothing was touched.",
  "error.developmentMergeConflicted":
    "The merge into the development branch conflicted and was aborted. Conflicting files: {paths}. Left half-merged: {halfMerged}. The task branch is kept: merge it by hand in the session. Git said: {message}",
  "error.chainBranchAwaitsMerge":
    "The branch {branch} of this task is not merged into {into}: the run before this one stopped there. Merge it by hand in the session before launching it again.",
  "error.drovikPreviousRunApproved":
    "The previous run in this worktree was APPROVED. Starting another one has to be asked for explicitly: open the confirmation again and tick the box.",
  "error.proposalTitleEmpty": "The pull request needs a title. Nothing was pushed and nothing was opened.",
  "error.proposalHostUnknown":
    "This root has no origin with a host, so there is no proposal tool to pick. Nothing was opened.",
  "error.proposalToolUndeclared":
    "No proposal tool is declared for {host}, so nothing was opened. Declare one for that host in the forge settings.",
  "error.proposalMarkerUnresolved":
    "The proposal tool uses {marker} and nothing here can resolve it, so nothing was opened. Remove the marker, or declare the trunk of this repository.",
  "error.secretUnreadable":
    "The Secret {name} could not be read, so nothing was opened. Save it in the forge settings, or give the keyring permission.",
  "error.secretNameInvalid":
    "A Secret's name has to look like a variable name — capital letters, digits and underscores, not starting with a digit — so nothing was saved.",
  "error.secretStoreUnavailable": "The system keyring is not available: {reason}",
  "error.discardPathOutsideRoot": "«{path}» is not one file inside {root} ({reason}), so nothing was touched.",
  "error.questionSettled":
    "That question ({id}) was already answered or withdrawn, so nothing was written. Reload the pending questions to see where it stands.",
  "error.questionUnknown": "There is no question {id} any more, so nothing was written.",
  "error.questionInvalid": "{0}",
  "error.stellwortMoveBusy":
    "A move to stellwort is already running over {root}. Nothing was written twice: wait for it to finish, and choose the entry again to pick up where it stops.",
  "error.stellwortMoveAlreadyStellwort":
    "{root} already resides in stellwort, so there is nothing to move. «Move back to the forge…» is the way out of it.",
  "error.stellwortMoveNoIdentity":
    "The governance model of {root} declares no repository of role governance with both a remote and a name, and those two are the identity the server is told. Nothing was written.",
  "error.stellwortMoveForgeNotGithub":
    "{remote} is not a GitHub repository, and this gesture writes the secret and the variable of the repository with gh. Nothing was written.",
  "error.stellwortMoveServerUnconfigured":
    "No address of the StellWort server was given, so nothing was checked and nothing was written.",
  "error.stellwortMoveServerUnavailable":
    "The server at that address does not serve a contract this gesture can use: {detail}. Version read: {version}. It needs 3.2.0 or later, and nothing was written.",
  "error.stellwortMoveGhUnavailable":
    "gh cannot act on the GitHub host, so the secret of the repository could not be written. Nothing was written. gh said: {detail}",
  "error.chainLeaseLive":
    "{task} is running in this working tree right now. Wait for it to finish, or stop it from the window that launched it.",
  "error.chainLeaseKept":
    "A run of {task} did not finish and still holds this working tree; its record is kept in {record}. Release it to launch here, and the record stays on disk.",
  "error.editorNotFound": "{path} is not there, or it is not open any more.",
  "error.editorRootForeign": "{root} is not one of the folders of this thread, so nothing was read from it.",
  "error.editorTooLarge": "{path} is {size} bytes, and the editor does not open files above {limit} bytes.",
  "error.editorOutOfSync":
    "The editor and the file in memory disagree about version {version}. The text is being loaded again.",
  "error.editorConflict":
    "The file changed on disk while it had unsaved changes, so it was not saved automatically. Choose whether to keep your text or reload the file.",
  "error.editorReadOnly": "This document is read-only, so it cannot be changed.",
  "error.editorCancelled": "The request was canceled.",
  "error.editorTimedOut": "The request took too long and was given up.",
  "error.editorUnavailable": "The language server is not available right now.",
  "error.editorProtocol": "The language server sent an answer the editor could not understand.",
  "error.editorToolMissing": "The tool {tool} is not installed.",
  "error.editorToolInstallFailed": "The tool {tool} could not be installed.",
  "error.editorEditOutsideRoots":
    "The edit reaches {path}, which is outside the folders of this thread, so nothing was written.",
  "error.editorEditStale": "{path} changed after the preview, so nothing was written. Prepare the edit again.",
  "error.editorSettingsUnreadable": "The settings file {path} cannot be read, so it was left as it is.",
  "error.editorSettingsInvalid": "The value of the setting {key} is not valid, so it was not saved.",
  "error.editorOutsideRoots": "{path} is outside the folders of this thread, so it was not touched.",
  "error.editorIo": "The editor could not read or write {path}.",
  "error.editorLinkRefused": "Only http, https and mailto links open in the browser, so {url} was not opened.",
  "error.editorFormatFailed": "{tool} could not format this file, so it was left as it is.",
  "error.editorExists": "{path} already exists, so nothing was written.",
  "error.chainSpecBehindTrunk":
    "The specification branch is {commits} commits behind {trunk} in documents this task reads: {documents}. Nothing was launched or created. Bring {trunk} in, or launch anyway with the branch as it is, from the confirmation.",
  "error.governanceBringUnresolved":
    "Bringing the trunk in left {paths} unmerged, which keeping the branch side cannot settle. The merge was aborted and the governance worktree is as it was: resolving them belongs to the thread's session.",
  "error.mobileTailscaleMissing":
    "The Tailscale command was not found on this computer. Install Tailscale to turn mobile access on.",
  "error.mobileTailscaleLoggedOut": "Tailscale is not running or is signed out. Sign in and try again.",
  "error.mobileTailscaleNoHttps":
    "HTTPS is not enabled in your tailnet. Enable it in the Tailscale admin console and try again.",
  "error.mobileFunnelDetected":
    "A Tailscale Funnel is open, which would expose this computer to the whole internet. Remove it first; nothing was changed.",
  "error.mobileServeConflict":
    "Another Tailscale Serve entry already uses the HTTPS port: {entry}. Free the port or choose another; it was not touched.",
  "error.mobilePortBusy": "The local port {port} is already in use. Choose another port.",
  "error.mobileServeFailed": "Tailscale could not publish mobile access: {stderr}",
  "error.mobileAccessOff": "Mobile access is off. Turn it on first.",
  "error.mobileDeviceNotFound": "The device {deviceId} is not in the list any more.",
  "error.settingsBundleInvalid":
    "{path} is not a settings export this version understands, so nothing was imported: {reason}",
  "error.pluginNotFound": "No plugin has the id {id}, or it has no such theme.",
  "error.pluginInvalid": "The plugin, or the color, is not valid, so nothing was written: {reason}",
  "error.pluginUnavailable": "The plugin {id} is {status}, so its command did not run.",
  "error.pluginFailed": "The plugin {id} stopped and is marked as failed: {reason}",
  "error.pluginCommandFailed": "The command {command} of the plugin {id} failed: {message}",
  "error.runConfigsUnreadable": "The Run configurations file {file} cannot be read: {message}. Nothing was written.",
  "error.runConfigsWriteFailed": "The Run configurations file {file} cannot be written: {message}",
  "error.runCwdOutside": "The folder {cwd} is outside the roots of this thread, so nothing was started.",
  "error.runSpawnFailed": "{program} could not be started: {message}",
  "error.runNotFound": "There is no run {runId}, or it has already finished.",
  "error.buildAlreadyRunning": "A build is already running in thread {threadId}, so nothing was started.",
  "error.folderNotTrusted":
    "{folder} is not trusted, so its own build tools and run configurations did not run. Trust the folder to run them.",
  "error.pluginSettingInvalid": "The setting {key} of the plugin {id} was not saved: {reason}",
  "error.pluginQuestionUnknown":
    "The question {question} of the plugin {id} is no longer on screen, so nothing was answered.",
  "error.pluginRequestUnknown": "The request {requestId} of an agent is no longer waiting for an answer.",
  "error.jsonTooLarge":
    "This was refused because {what} is larger than {limit} bytes, the most the application takes. Nothing stored was changed.",
  "error.jsonTooDeep":
    "This was refused because {what} nests lists and objects more than {limit} levels deep, the most the application takes. Nothing stored was changed.",
});
