// Our GNOME Shell extension outside the shell: the reporter and both forms
// the build writes (the ES module for GNOME 45 and later, loaded through a
// stand-in for GNOME Shell's extension module; the script for 43 and 44),
// with GObject stand-ins for Mutter's display and windows, on the private
// session bus of dbus-run-session. Another connection asks, as the program does.
//
//   gjs -m extension_test.js MODULE_FORM_DIR SCRIPT_FORM_DIR STAND_IN.gresource
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import System from 'system';

const [moduleDir, scriptDir, standIn] = System.programArgs;

const StandInWindow = GObject.registerClass({
    Properties: {
        'fullscreen': GObject.ParamSpec.boolean('fullscreen', '', '', GObject.ParamFlags.READWRITE, false),
    },
}, class StandInWindow extends GObject.Object {
    _init({pid = 0, gtkAppId = null, wmClass = null} = {}) {
        super._init();
        this._pid = pid;
        this._gtkAppId = gtkAppId;
        this._wmClass = wmClass;
    }

    get_pid() {
        return this._pid;
    }

    get_gtk_application_id() {
        return this._gtkAppId;
    }

    get_wm_class() {
        return this._wmClass;
    }

    is_fullscreen() {
        return this.fullscreen;
    }
});

const StandInDisplay = GObject.registerClass({
    Properties: {
        'focus-window': GObject.ParamSpec.object('focus-window', '', '', GObject.ParamFlags.READWRITE, StandInWindow.$gtype),
    },
}, class StandInDisplay extends GObject.Object {});

// --- The program's side of the bus ---------------------------------------

const {BUS_NAME, OBJECT_PATH, FocusReporter} = await import(`file://${moduleDir}/reporter.js`);
const client = Gio.DBusConnection.new_for_address_sync(
    Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, null),
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
let signals = [];
client.signal_subscribe(null, BUS_NAME, 'FocusChanged', OBJECT_PATH, null, Gio.DBusSignalFlags.NONE,
    (_connection, _sender, _path, _interface, _signal, parameters) => signals.push(parameters.deep_unpack()));

// Wakes the loop now and then so a wait can end on its deadline.
GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => GLib.SOURCE_CONTINUE);
function waitFor(condition, what) {
    const deadline = GLib.get_monotonic_time() + 20 * 1000 * 1000;
    while (!condition()) {
        if (GLib.get_monotonic_time() > deadline)
            throw new Error(`never happened: ${what}`);
        GLib.MainContext.default().iteration(true);
    }
}

function call(destination, path, iface, method, args, replyType) {
    let outcome = null;
    client.call(destination, path, iface, method, args, replyType, Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
        try {
            outcome = {reply: connection.call_finish(result).deep_unpack()};
        } catch (error) {
            outcome = {error};
        }
    });
    waitFor(() => outcome, `a reply to ${method}`);
    return outcome;
}

function nameOwned() {
    return call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
        new GLib.Variant('(s)', [BUS_NAME]), new GLib.VariantType('(b)')).reply[0];
}

function getFocus() {
    const {reply, error} = call(BUS_NAME, OBJECT_PATH, BUS_NAME, 'GetFocus', null, new GLib.VariantType('(ubs)'));
    if (error)
        throw error;
    return reply;
}

// Every signal the reporter sent so far: a marker sent on its connection
// after them arrives after them.
const MARKER = [4294967295, false, 'marker'];
function signalsSoFar() {
    Gio.DBus.session.emit_signal(null, OBJECT_PATH, BUS_NAME, 'FocusChanged', new GLib.Variant('(ubs)', MARKER));
    waitFor(() => signals.some(s => s[2] === MARKER[2]), 'the marker signal');
    const seen = signals.filter(s => s[2] !== MARKER[2]);
    signals = [];
    return seen;
}

// --- The forms under test ---------------------------------------------------

Gio.Resource.load(standIn)._register();
const {default: HourloomExtension} = await import(`file://${moduleDir}/extension.js`);
imports.searchPath.unshift(scriptDir);
const scriptForm = imports.extension;

function metadataOf(dir) {
    const [, bytes] = GLib.file_get_contents(`${dir}/metadata.json`);
    return JSON.parse(new TextDecoder().decode(bytes));
}

const forms = [
    {
        name: 'the reporter',
        start(display) {
            const reporter = new FocusReporter(display, Gio.DBus.session);
            reporter.start();
            return () => reporter.stop();
        },
    },
    {
        name: 'the module form',
        start(display) {
            globalThis.global = {display};
            const extension = new HourloomExtension(metadataOf(moduleDir));
            extension.enable();
            return () => extension.disable();
        },
    },
    {
        name: 'the script form',
        start(display) {
            globalThis.global = {display};
            const extension = scriptForm.init();
            extension.enable();
            return () => extension.disable();
        },
    },
];

// --- Cases ------------------------------------------------------------------

const editor = () => new StandInWindow({pid: 4321, gtkAppId: 'org.example.Editor', wmClass: 'editor'});
const terminal = () => new StandInWindow({pid: 77, wmClass: 'xterm'});
const nothing = [0, false, ''];

// Each case: the window focused at start, the steps afterwards, what GetFocus
// then answers and the signals sent since the start.
const cases = [
    {name: 'nothing focused', focused: null, steps: [], focus: nothing, signals: [nothing]},
    {
        name: 'a GTK application by its application id', focused: editor, steps: [],
        focus: [4321, false, 'org.example.Editor'], signals: [[4321, false, 'org.example.Editor']],
    },
    {
        name: 'an X11 window by its class', focused: terminal, steps: [],
        focus: [77, false, 'xterm'], signals: [[77, false, 'xterm']],
    },
    {
        name: 'a window of no known process and no name', focused: () => new StandInWindow({pid: -1}), steps: [],
        focus: nothing, signals: [nothing],
    },
    {
        name: 'the focus moves', focused: editor, steps: [w => (w.display.focus_window = terminal())],
        focus: [77, false, 'xterm'], signals: [[4321, false, 'org.example.Editor'], [77, false, 'xterm']],
    },
    {
        name: 'the focused window goes full screen and back', focused: editor,
        steps: [w => (w.first.fullscreen = true), w => (w.first.fullscreen = false)],
        focus: [4321, false, 'org.example.Editor'],
        signals: [[4321, false, 'org.example.Editor'], [4321, true, 'org.example.Editor'], [4321, false, 'org.example.Editor']],
    },
    {
        name: 'a window that lost the focus is no longer followed', focused: editor,
        steps: [w => (w.display.focus_window = terminal()), w => (w.first.fullscreen = true)],
        focus: [77, false, 'xterm'], signals: [[4321, false, 'org.example.Editor'], [77, false, 'xterm']],
    },
    {
        name: 'the focus is lost', focused: editor, steps: [w => (w.display.focus_window = null)],
        focus: nothing, signals: [[4321, false, 'org.example.Editor'], nothing],
    },
];

let passed = 0;
let failed = 0;
function check(name, body) {
    try {
        body();
        passed++;
    } catch (error) {
        failed++;
        print(`FAILED ${name}: ${error.message}`);
    }
}
function expectEqual(actual, expected, what) {
    if (JSON.stringify(actual) !== JSON.stringify(expected))
        throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

for (const form of forms) {
    for (const c of cases) {
        check(`${form.name}: ${c.name}`, () => {
            const display = new StandInDisplay();
            const first = c.focused ? c.focused() : null;
            display.focus_window = first;
            signalsSoFar();
            const stop = form.start(display);
            try {
                waitFor(nameOwned, 'the bus name owned');
                for (const step of c.steps)
                    step({display, first});
                expectEqual(getFocus(), c.focus, 'GetFocus');
                expectEqual(signalsSoFar(), c.signals, 'FocusChanged');
            } finally {
                stop();
            }
            waitFor(() => !nameOwned(), 'the bus name released');
            // Stopped, it follows nothing and answers nothing.
            display.focus_window = terminal();
            if (first)
                first.fullscreen = !first.fullscreen;
            expectEqual(signalsSoFar(), [], 'FocusChanged after stopping');
            if (!call(BUS_NAME, OBJECT_PATH, BUS_NAME, 'GetFocus', null, null).error)
                throw new Error('GetFocus answered after stopping');
        });
    }
}

// Each form declares the GNOME versions that load it, in its own uuid folder.
check('each form declares its own GNOME versions', () => {
    const module = metadataOf(moduleDir);
    const script = metadataOf(scriptDir);
    expectEqual([module.uuid, script.uuid], [GLib.path_get_basename(moduleDir), GLib.path_get_basename(scriptDir)], 'uuids');
    const versions = m => m['shell-version'].map(Number);
    if (!versions(module).every(v => v >= 45) || !versions(script).every(v => v < 45))
        throw new Error(`module form ${versions(module)}, script form ${versions(script)}`);
    if (module.uuid === script.uuid)
        throw new Error('both forms share one uuid');
});

print(`${passed} passed, ${failed} failed`);
System.exit(failed === 0 ? 0 : 1);
