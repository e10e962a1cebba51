// GNOME Shell 45 and later load an extension as an ES module whose default
// export is an Extension.
import Gio from 'gi://Gio';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {FocusReporter} from './reporter.js';

export default class HourloomExtension extends Extension {
    enable() {
        this._reporter = new FocusReporter(global.display, Gio.DBus.session);
        this._reporter.start();
    }

    disable() {
        this._reporter?.stop();
        this._reporter = null;
    }
}
