'use strict';
// kestrune on Wine's own audio stack, over two PulseAudio null sinks that
// scripts/test starts: "Speakers" and "Headphones", the latter the default.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen } = require('../helpers');

const kestrune = dlopen(paths.kestrune).exports;

test('the PulseAudio test bed is running', () => {
  assert.ok(process.env.KB_PULSE, 'run these tests through scripts/test, which starts PulseAudio');
});

test('getDevices lists the null sinks by friendly name and marks exactly one default', () => {
  const devices = kestrune.getDevices();
  const names = devices.map((d) => d.name);
  assert.ok(names.includes('Speakers'), JSON.stringify(names));
  assert.ok(names.includes('Headphones'), JSON.stringify(names));
  for (const d of devices) {
    assert.equal(typeof d.id, 'string');
    assert.ok(d.id.length > 0);
    const keys = Object.keys(d);
    assert.deepEqual(keys, d.isDefault ? ['id', 'name', 'isDefault'] : ['id', 'name']);
  }
  assert.equal(devices.filter((d) => d.isDefault === true).length, 1);
  assert.equal(new Set(devices.map((d) => d.id)).size, devices.length, 'ids are distinct');
  // Listing again finds the same endpoints.
  assert.deepEqual(kestrune.getDevices(), devices);
});

test('setDefaultDevice answers false where the platform lacks the setter class', () => {
  const [first] = kestrune.getDevices();
  assert.equal(kestrune.setDefaultDevice(first.id), false);
  assert.equal(kestrune.setDefaultDevice(''), false);
});

test('the volume functions run on the real stack without throwing', () => {
  // Wine's endpoint volume is a stub: only the shape of the answers is stable.
  assert.equal(typeof kestrune.getMute(), 'boolean');
  const v = kestrune.getVolume();
  assert.ok(Number.isInteger(v) && v >= 0 && v <= 100, String(v));
  assert.equal(kestrune.setVolume(40), 40);
  assert.equal(kestrune.setMute(false), false);
});
