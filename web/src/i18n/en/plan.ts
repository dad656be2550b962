// Texts of a two-thread plan (one thread specifies, the other implements). No view shows them yet;
// they are kept so a language pack translates the same set of keys.
export default (): Record<string, string> => ({
  "plan.intro":
    "A plan is two threads: one writes the specification in the governance repository, the other implements it in the product.",
  "plan.descriptionLabel": "What to do",
  "plan.descriptionPlaceholder": "What is to be done, in your own words.",
  "plan.descriptionHint": "The specifying thread writes it down; the implementing thread builds what it wrote.",
  "plan.specAgent": "Specifying agent",
  "plan.implAgent": "Implementing agent",
  "plan.specBranch": "Specification branch",
  "plan.implBranch": "Implementation branch",
  "plan.laneOffers": "The lane offers a branch for each thread; change them here to use other names.",
  "plan.namesTrimmed": "Spaces around the branch names are dropped.",
  "plan.noPrefix": "A branch without a lane (no / in its name) would be pushed to a trunk: give it one.",
  "plan.sameBranch": "The two threads need different branches.",
  "plan.folderOnce": "The governance folder is chosen once: both threads mount it.",
  "plan.mountedInBoth": "Mounted in both threads",
  "plan.willCreate": "This will create two threads, one to specify and one to implement.",
  "plan.pickSpecProfile": "Choose a profile for the specifying thread.",
  "plan.pickImplProfile": "Choose a profile for the implementing thread.",
  "plan.pickBothProfiles": "Choose a profile for both threads.",
  "plan.noProfiles": "There is no agent profile yet. Add one in Agent profiles.",
  "plan.notGovernance": "This folder is not a governance repository, so there is nothing to plan in it.",
  "plan.modelUnreadable": "The model could not be read: {reason}.",
  "plan.nothingToImplement": "The model declares no governed repository, so there is nowhere to implement.",
  "plan.creatingBoth": "Creating both threads…",
  "plan.doIt": "Create Both Threads",
});
