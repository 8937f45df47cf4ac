'use strict';
// Loads the prebuilt native module; it exists for 32-bit Windows only.
if (process.platform !== 'win32' || process.arch !== 'ia32') {
  throw new Error(
    `kestrune needs 32-bit Windows (win32-ia32); this is ${process.platform}-${process.arch}`
  );
}
const native = require('./prebuilds/win32-ia32/kestrune.node');
// One assignment a name: an ES module import finds the names of a CommonJS
// module only in this form, never through module.exports = native.
exports.version = native.version;
exports.copyright = native.copyright;
exports.getMute = native.getMute;
exports.setMute = native.setMute;
exports.setVolumeStep = native.setVolumeStep;
exports.getVolume = native.getVolume;
exports.setVolume = native.setVolume;
exports.startVolumeKeyListen = native.startVolumeKeyListen;
exports.getDevices = native.getDevices;
exports.setDefaultDevice = native.setDefaultDevice;
