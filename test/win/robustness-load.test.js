'use strict';
// 20,000 calls of each function leave no COM object and no COM initialisation
// behind, besides the enumerator getDevices keeps with its one initialisation.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen } = require('../helpers');

const audio = dlopen(paths.standin).exports;
const k = dlopen(paths.kestrune).exports;
const b = dlopen(paths.brimwold).exports;

const N = 20000;
const f32 = Math.fround;
const STA = /^(main)?sta$/;

function machine() {
  audio.reset();
  audio.addEndpoint({ id: 'ep-1', name: 'Speakers', level: 0.25, mute: false });
  audio.addEndpoint({ id: 'ep-2', name: 'Headphones', level: 0.5, mute: true });
  audio.setDefault('render', 'console', 'ep-2');
  audio.clearLog();
}

// Every fifth call of a setter is refused, so the throwing path is repeated too.
const refused = (i) => i % 5 === 4;
const throwsType = (fn, message) => assert.throws(fn, { name: 'TypeError', message });

// Each function, one call of it for index i with its check, and the endpoint
// state the N calls leave (null: not checked).
const LOADS = [
  ['kestrune.getMute', () => assert.equal(k.getMute(), true)],
  ['kestrune.getVolume', () => assert.equal(k.getVolume(), 50)],
  ['kestrune.setMute', (i) => {
    if (refused(i)) throwsType(() => k.setMute(0), 'Invalid arguments');
    else assert.equal(k.setMute(i % 2 === 1), i % 2 === 1);
  }, { level: 0.5, mute: false }], // the last accepted call is i = 19998
  ['kestrune.setVolume', (i) => {
    if (refused(i)) throwsType(() => k.setVolume(-1), 'Argument should be: 0 - 100');
    else assert.equal(k.setVolume(i % 101), i % 101);
  }, { level: f32((19998 % 101) / 100), mute: 19998 % 101 === 0 }],
  ['kestrune.setVolumeStep', (i) => {
    if (refused(i)) throwsType(() => k.setVolumeStep(11), 'Argument should be: 0 - 10');
    else assert.equal(k.setVolumeStep(i % 11), undefined);
  }],
  ['kestrune.getDevices', () => {
    const list = k.getDevices();
    assert.equal(list.length, 2);
    assert.equal(list[1].isDefault, true);
  }],
  ['kestrune.setDefaultDevice', (i) => {
    if (refused(i)) throwsType(() => k.setDefaultDevice(i), 'A string was expected');
    else assert.equal(k.setDefaultDevice(i % 2 ? 'ep-1' : 'ep-2'), true);
  }],
  ['kestrune.version', () => assert.equal(k.version(), '1.0.6')],
  ['kestrune.copyright', () => assert.equal(typeof k.copyright(), 'string')],
  ['brimwold.version', () => assert.equal(b.version(), '1.0.2')],
  ['brimwold.copyright', () => assert.equal(typeof b.copyright(), 'string')],
  ['brimwold.getState', () => assert.equal(Object.keys(b.getState()).length, 3)],
];

let baseline;

test('the first getDevices keeps one enumerator and one initialisation', () => {
  machine();
  const before = audio.stats().liveObjects;
  assert.equal(audio.apartment(), 'none', 'no initialisation before any getDevices');
  assert.equal(k.getDevices().length, 2);
  baseline = audio.stats().liveObjects;
  assert.equal(baseline, before + 1, 'the enumerator');
  assert.match(audio.apartment(), STA);
});

for (const [name, call, endState] of LOADS) {
  test(`${N} calls of ${name}`, () => {
    assert.ok(baseline !== undefined, 'the baseline was measured');
    machine();
    for (let i = 0; i < N; i++) {
      call(i);
      if (i % 1000 === 999) audio.clearLog(); // the stand-in's log would grow without end
    }
    assert.equal(audio.stats().liveObjects, baseline, 'no COM object left behind');
    assert.match(audio.apartment(), STA);
    if (endState) {
      const { level, mute } = audio.getEndpoint('ep-2');
      assert.deepEqual({ level, mute }, endState);
    }
  });
}

test('exactly one initialisation is outstanding after all of them', () => {
  // An extra CoInitialize would keep the apartment after this; an extra
  // CoUninitialize would have ended it already.
  assert.match(audio.apartment(), STA);
  audio.coUninitialize();
  try {
    assert.equal(audio.apartment(), 'none');
  } finally {
    audio.coInitialize('sta'); // give the kept one back for the end of the environment
  }
});
