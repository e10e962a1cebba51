// GNOME Shell 43 and 44 load an extension as a script whose init() returns
// an object with enable() and disable(). The build puts the reporter's code
// above this, its imports turned into the script's form.
function init() {
    let reporter = null;
    return {
        enable() {
            reporter = new FocusReporter(global.display, Gio.DBus.session);
            reporter.start();
        },
        disable() {
            if (reporter)
                reporter.stop();
            reporter = null;
        },
    };
}
