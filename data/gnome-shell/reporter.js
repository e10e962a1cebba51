// Tells Hourloom which window has the focus. GNOME Shell gives no client the
// focused window on Wayland, so this reporter publishes, on a bus name of
// Hourloom's, the focused window's process id, whether it is full screen and
// its application id, and a signal whenever any of them changes. Hourloom
// believes the name only while GNOME Shell's own connection owns it.
//
// It knows nothing of GNOME Shell's extension system: each GNOME's form of
// the extension is a thin wrapper that starts and stops it, and the tests run
// it outside the shell with stand-ins for the display and its windows. The
// build writes the bus names in, from the one list the program reads them from.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

export const BUS_NAME = '@HOURLOOM_SHELL_FOCUS_NAME@';
export const OBJECT_PATH = '@HOURLOOM_SHELL_FOCUS_PATH@';
const INTERFACE = `
<node>
  <interface name="@HOURLOOM_SHELL_FOCUS_NAME@">
    <method name="GetFocus">
      <arg type="u" name="pid" direction="out"/>
      <arg type="b" name="fullScreen" direction="out"/>
      <arg type="s" name="appId" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="u" name="pid"/>
      <arg type="b" name="fullScreen"/>
      <arg type="s" name="appId"/>
    </signal>
  </interface>
</node>`;

export class FocusReporter {
    // `display` is Mutter's display (global.display in the shell); `bus` the
    // connection the name is owned on.
    constructor(display, bus) {
        this._display = display;
        this._bus = bus;
        this._window = null;
        this._windowSignal = 0;
        this._object = null;
    }

    start() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(this._bus, OBJECT_PATH);
        this._focusSignal = this._display.connect('notify::focus-window', () => this._follow());
        this._follow();
        // Owned last, so whoever sees the name can already ask.
        this._nameId = Gio.bus_own_name_on_connection(this._bus, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    stop() {
        if (!this._object)
            return;
        Gio.bus_unown_name(this._nameId);
        this._display.disconnect(this._focusSignal);
        this._unfollow();
        this._object.unexport();
        this._object = null;
    }

    GetFocus() {
        return this._focus();
    }

    _focus() {
        const window = this._window;
        if (!window)
            return [0, false, ''];
        const pid = window.get_pid();
        const appId = window.get_gtk_application_id() || window.get_wm_class() || '';
        return [pid > 0 ? pid : 0, window.is_fullscreen(), appId];
    }

    _follow() {
        this._unfollow();
        this._window = this._display.focus_window;
        if (this._window)
            this._windowSignal = this._window.connect('notify::fullscreen', () => this._report());
        this._report();
    }

    _unfollow() {
        if (this._window && this._windowSignal)
            this._window.disconnect(this._windowSignal);
        this._window = null;
        this._windowSignal = 0;
    }

    _report() {
        this._object.emit_signal('FocusChanged', new GLib.Variant('(ubs)', this._focus()));
    }
}
