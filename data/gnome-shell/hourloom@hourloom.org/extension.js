// Tells Hourloom which window has the focus. GNOME Shell gives no client the
// focused window on Wayland, so this extension publishes, on a bus name of
// Hourloom's, the focused window's process id, whether it is full screen and
// its application id, and a signal whenever any of them changes. Hourloom
// believes the name only while GNOME Shell's own connection owns it.
//
// The reporter keeps no state of GNOME Shell's extension system, so the
// module form of GNOME 45 and later needs only a different wrapper around it.
'use strict';

const { Gio, GLib } = imports.gi;

const BUS_NAME = 'org.hourloom.Hourloom.ShellFocus';
const OBJECT_PATH = '/org/hourloom/Hourloom/ShellFocus';
const INTERFACE = `
<node>
  <interface name="org.hourloom.Hourloom.ShellFocus">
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

class FocusReporter {
    enable() {
        this._window = null;
        this._windowSignal = 0;
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
        // Owned last, so whoever sees the name can already ask.
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        global.display.disconnect(this._focusSignal);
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
        this._window = global.display.focus_window;
        if (this._window) {
            this._windowSignal = this._window.connect('notify::fullscreen', () => this._report());
        }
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

function init() {
    return new FocusReporter();
}
