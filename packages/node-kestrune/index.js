'use strict';
// Loads the prebuilt native module; it exists for 32-bit Windows only.
if (process.platform !== 'win32' || process.arch !== 'ia32') {
  throw new Error(
    `kestrune needs 32-bit Windows (win32-ia32); this is ${process.platform}-${process.arch}`
  );
}
module.exports = require('./prebuilds/win32-ia32/kestrune.node');
