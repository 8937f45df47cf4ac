'use strict';
// Shows both modules at work. Run with scripts/demo.
const path = require('node:path');
const root = path.resolve(__dirname, '..');
const kestrune = require(path.join(root, 'packages', 'node-kestrune'));
const brimwold = require(path.join(root, 'packages', 'brimwold'));

console.log(`kestrune ${kestrune.version()}  ${kestrune.copyright()}`);
console.log(`brimwold ${brimwold.version()}  ${brimwold.copyright()}`);
console.log('lock keys:', brimwold.getState());
