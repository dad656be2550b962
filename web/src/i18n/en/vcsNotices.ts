// Texts of the version-control notices shown beside the status bar.
export default {
  "vcs.notices.region": "Git notices",
  "vcs.notices.dismiss": "Dismiss",
};
