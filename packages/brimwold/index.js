'use strict';
// Loads the prebuilt native module; it exists for 32-bit Windows only.
if (process.platform !== 'win32' || process.arch !== 'ia32') {
  throw new Error(
    `brimwold needs 32-bit Windows (win32-ia32); this is ${process.platform}-${process.arch}`
  );
}
const native = require('./prebuilds/win32-ia32/brimwold.node');
// One assignment a name: an ES module import finds the names of a CommonJS
// module only in this form, never through module.exports = native.
exports.version = native.version;
exports.copyright = native.copyright;
exports.getState = native.getState;
