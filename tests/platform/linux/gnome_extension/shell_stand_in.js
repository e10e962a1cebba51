// Stands in for GNOME Shell's own extension module, which only the shell
// has: the ES-module form extends its Extension class, built with the
// extension's metadata.
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
    }

    get uuid() {
        return this.metadata.uuid;
    }
}
