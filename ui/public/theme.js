// Runs in the page's head, before the first paint and before the page's
// modules load: the theme the host handed over (the stored setting), so that
// a user who chose light never sees a dark frame first. The entry script and
// the settings confirm it later.
(function () {
  var host = window.__HOURLOOM__;
  var theme = host && host.theme;
  if (typeof theme !== "string") return;
  var dark = theme === "dark" || (theme === "system" && window.matchMedia("(prefers-color-scheme: dark)").matches);
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
})();
