// Loaded into KWin by Hourloom: reports the active window's process id and
// full-screen state to Hourloom's D-Bus object whenever either changes. A
// KWin script cannot export an object of its own, so it calls ours.
// HOURLOOM_SERVICE is replaced with Hourloom's own bus name before loading.
var service = "HOURLOOM_SERVICE";

function active() {
  return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

function report() {
  var window = active();
  var focus = window ? { pid: window.pid || 0, fullScreen: !!window.fullScreen, appId: String(window.resourceClass || "") } : null;
  callDBus(service, "/org/hourloom/Hourloom/KWinFocus", "org.hourloom.Hourloom.KWinFocus", "Focused", JSON.stringify(focus));
}

// Only the active window's full-screen changes matter.
var current = null;
function follow(window) {
  if (current) {
    try {
      current.fullScreenChanged.disconnect(report);
    } catch (e) {}
  }
  current = window;
  if (current) current.fullScreenChanged.connect(report);
  report();
}

if (workspace.windowActivated) workspace.windowActivated.connect(follow);
else workspace.clientActivated.connect(follow);
follow(active());
