'use strict';
// kestrune's volume and mute functions on the Core Audio stand-in.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen } = require('../helpers');

const audio = dlopen(paths.standin).exports;
const k = dlopen(paths.kestrune).exports;

const f32 = Math.fround;

// Two render endpoints, "spk" the console default, and an empty log.
function machine({ spk = {}, hp = {} } = {}) {
  audio.reset();
  audio.addEndpoint({ id: 'spk', name: 'Speakers', level: 0.5, mute: false, ...spk });
  audio.addEndpoint({ id: 'hp', name: 'Headphones', level: 0.2, mute: false, ...hp });
  audio.setDefault('render', 'console', 'spk');
  audio.clearLog();
}

// The endpoint-volume calls of the log, as [method, args...].
const volumeCalls = () => audio.log()
  .filter((e) => ['GetMute', 'SetMute', 'GetMasterVolumeLevelScalar', 'SetMasterVolumeLevelScalar']
    .includes(e.call))
  .map((e) => [e.call, e.endpoint, ...e.args]);

test('the setters check count, then type, then range, with exact TypeErrors', () => {
  const NOT_ENOUGH = 'Not enough arguments';
  const INVALID = 'Invalid arguments';
  const VOL = 'Argument should be: 0 - 100';
  const STEP = 'Argument should be: 0 - 10';
  const cases = [
    ['setVolume', [], NOT_ENOUGH],
    ['setVolume', [undefined], INVALID],
    ['setVolume', ['40'], INVALID],
    ['setVolume', [true], INVALID],
    ['setVolume', [null, 40], INVALID],
    ['setVolume', [-1], VOL],
    ['setVolume', [101], VOL],
    ['setVolume', [2 ** 31], VOL],
    ['setVolume', ['x', -1], INVALID],
    ['setMute', [], NOT_ENOUGH],
    ['setMute', [undefined], INVALID],
    ['setMute', [1], INVALID],
    ['setMute', ['true'], INVALID],
    ['setMute', [0, true], INVALID],
    ['setVolumeStep', [], NOT_ENOUGH],
    ['setVolumeStep', [undefined], INVALID],
    ['setVolumeStep', ['1'], INVALID],
    ['setVolumeStep', [false], INVALID],
    ['setVolumeStep', [-1], STEP],
    ['setVolumeStep', [11], STEP],
  ];
  for (const [fn, args, message] of cases) {
    machine();
    const label = `${fn}(${args.map((a) => JSON.stringify(a)).join(', ')})`;
    assert.throws(() => k[fn](...args), (e) => {
      assert.ok(e instanceof TypeError, `${label} throws a TypeError`);
      assert.equal(e.message, message, label);
      assert.equal(e.code, undefined, `${label} has no code`);
      return true;
    });
    assert.deepEqual(audio.log(), [], `${label} touched no endpoint`);
    assert.equal(audio.getEndpoint('spk').level, f32(0.5));
    assert.equal(audio.getEndpoint('spk').mute, false);
  }
});

test('non-integer and out-of-int32 Numbers are used by their int32 value', () => {
  const cases = [[40.9, 40], [-0.5, 0], [2 ** 32 + 40, 40], [NaN, 0], [Infinity, 0], [100.99, 100]];
  for (const [arg, n] of cases) {
    machine();
    assert.equal(k.setVolume(arg), n, `setVolume(${arg})`);
    assert.equal(audio.getEndpoint('spk').level, f32(n / 100));
  }
  machine();
  assert.equal(k.setVolumeStep(3.7), undefined);
  assert.equal(k.setVolumeStep(0), undefined);
  assert.equal(k.setVolumeStep(10, 'ignored'), undefined);
  assert.deepEqual(audio.log(), [], 'the step touches no endpoint');
});

test('setVolume(n) sets n/100 in single precision and returns n, for every n', () => {
  machine();
  for (let n = 0; n <= 100; n++) {
    assert.equal(k.setVolume(n), n, `setVolume(${n})`);
    assert.equal(audio.getEndpoint('spk').level, f32(n / 100), `level after setVolume(${n})`);
    assert.equal(k.getVolume(), n, `getVolume() after setVolume(${n})`);
  }
});

test('setVolume and the mute state', async (t) => {
  await t.test('0 sets the level, then mutes, without reading the mute state', () => {
    for (const mute of [false, true]) {
      machine({ spk: { mute } });
      assert.equal(k.setVolume(0), 0);
      assert.deepEqual(volumeCalls(), [
        ['SetMasterVolumeLevelScalar', 'spk', 0],
        ['SetMute', 'spk', 1],
      ]);
      assert.deepEqual([audio.getEndpoint('spk').level, audio.getEndpoint('spk').mute], [0, true]);
    }
  });
  await t.test('a non-zero level unmutes a muted endpoint', () => {
    machine({ spk: { mute: true } });
    assert.equal(k.setVolume(1), 1);
    assert.deepEqual(volumeCalls(), [
      ['SetMasterVolumeLevelScalar', 'spk', f32(0.01)],
      ['GetMute', 'spk'],
      ['SetMute', 'spk', 0],
    ]);
    assert.equal(audio.getEndpoint('spk').mute, false);
  });
  await t.test('on an unmuted endpoint it reads the mute state once and sets none', () => {
    machine();
    assert.equal(k.setVolume(100), 100);
    assert.deepEqual(volumeCalls(), [
      ['SetMasterVolumeLevelScalar', 'spk', 1],
      ['GetMute', 'spk'],
    ]);
  });
  await t.test('a refused level is still followed by the mute step', () => {
    // n, muted before, the calls, muted after
    const cases = [
      [40, true, [['SetMasterVolumeLevelScalar', 'spk', f32(0.4)], ['GetMute', 'spk'], ['SetMute', 'spk', 0]], false],
      [0, false, [['SetMasterVolumeLevelScalar', 'spk', 0], ['SetMute', 'spk', 1]], true],
    ];
    for (const [n, before, calls, after] of cases) {
      machine({ spk: { mute: before } });
      audio.setFaults({ setLevel: true });
      assert.equal(k.setVolume(n), n);
      assert.deepEqual(volumeCalls(), calls, `setVolume(${n})`);
      assert.deepEqual([audio.getEndpoint('spk').level, audio.getEndpoint('spk').mute], [f32(0.5), after]);
    }
  });
  await t.test('the calls are made on the JavaScript thread', () => {
    machine();
    k.setVolume(20);
    k.getMute();
    const tid = audio.threadId();
    assert.ok(audio.log().length > 0);
    for (const e of audio.log()) assert.equal(e.thread, tid, e.call);
  });
});

test('getVolume rounds level × 100 to nearest, halves away from zero', () => {
  const cases = [[f32(0.53), 53], [f32(0.59), 59], [f32(0.999), 100], [f32(0.994), 99],
    [f32(0.125), 13], [f32(0.005), 1], [f32(0.0049), 0], [1, 100], [0, 0],
    [f32(0.8), 0, { getLevel: true }]];
  for (const [level, percent, faults = {}] of cases) {
    machine({ spk: { level } });
    audio.setFaults(faults);
    assert.equal(k.getVolume(), percent, `level ${level} ${JSON.stringify(faults)}`);
    assert.deepEqual(volumeCalls(), [['GetMasterVolumeLevelScalar', 'spk']]);
  }
});

test('getMute and setMute', () => {
  machine({ spk: { mute: true } });
  assert.equal(k.getMute(), true);
  assert.equal(k.getMute('ignored', 1), true);
  assert.equal(k.setMute(false), false);
  assert.equal(audio.getEndpoint('spk').mute, false);
  assert.equal(k.getMute(), false);
  assert.equal(k.setMute(true, 'ignored'), true);
  assert.equal(audio.getEndpoint('spk').mute, true);
  assert.deepEqual(volumeCalls().filter((c) => c[0] === 'SetMute'),
    [['SetMute', 'spk', 0], ['SetMute', 'spk', 1]]);

  // Refused changes and failed reads are not reported.
  machine();
  audio.setFaults({ setMute: true, setLevel: true });
  assert.equal(k.setMute(true), true);
  assert.equal(audio.getEndpoint('spk').mute, false);
  assert.equal(k.setVolume(70), 70);
  assert.equal(audio.getEndpoint('spk').level, f32(0.5));
  machine({ spk: { mute: true } });
  audio.setFaults({ getMute: true });
  assert.equal(k.getMute(), false);
  // With GetMute failing, a non-zero level makes no SetMute call.
  k.setVolume(30);
  assert.equal(volumeCalls().filter((c) => c[0] === 'SetMute').length, 0);
});

test('each call activates IAudioEndpointVolume of the console default in-process', () => {
  const IID_IAudioEndpointVolume = '{5CDF2C82-841E-4546-9722-0CF74078229A}';
  const CLSCTX_INPROC_SERVER = 1;
  const calls = [() => k.getMute(), () => k.setMute(true), () => k.getVolume(), () => k.setVolume(30)];
  for (const call of calls) {
    machine();
    call();
    const lookup = audio.log().filter((e) => ['GetDefaultAudioEndpoint', 'Activate'].includes(e.call));
    assert.deepEqual(lookup.map((e) => [e.call, e.endpoint, ...e.args]), [
      ['GetDefaultAudioEndpoint', 'spk', 0, 0], // eRender, eConsole
      ['Activate', 'spk', IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER],
    ], String(call));
  }
});

test('every call finds the default endpoint afresh', () => {
  machine();
  k.setVolume(30);
  audio.setDefault('render', 'console', 'hp');
  k.setVolume(70);
  k.setMute(true);
  assert.equal(audio.getEndpoint('spk').level, f32(0.3));
  assert.equal(audio.getEndpoint('spk').mute, false);
  assert.equal(audio.getEndpoint('hp').level, f32(0.7));
  assert.equal(audio.getEndpoint('hp').mute, true);
  assert.equal(k.getMute(), true);
  assert.equal(k.getVolume(), 70);
  // Only the console role's default counts.
  audio.setDefault('render', 'console', null);
  audio.setDefault('render', 'multimedia', 'spk');
  audio.setDefault('render', 'communications', 'spk');
  assert.equal(k.getVolume(), 0);
});

test('without an endpoint to work on, nothing throws and the setters echo', () => {
  const setups = {
    'no default endpoint': () => audio.setDefault('render', 'console', null),
    'no enumerator': () => audio.setFaults({ createEnumerator: true }),
    'activation fails': () => audio.setFaults({ activate: true }),
    'default lookup fails': () => audio.setFaults({ getDefault: true }),
    'default is a capture endpoint only': () => {
      audio.setDefault('render', 'console', null);
      audio.addEndpoint({ id: 'mic', name: 'Mic', flow: 'capture', level: 0.9, mute: true });
      audio.setDefault('capture', 'console', 'mic');
    },
  };
  for (const [name, setup] of Object.entries(setups)) {
    machine({ spk: { mute: true, level: 0.8 } });
    setup();
    assert.equal(k.getMute(), false, name);
    assert.equal(k.getVolume(), 0, name);
    assert.equal(k.setMute(false), false, name);
    assert.equal(k.setMute(true), true, name);
    assert.equal(k.setVolume(25), 25, name);
    assert.equal(k.setVolume(0), 0, name);
    assert.deepEqual(volumeCalls(), [], name);
    const { level, mute } = audio.getEndpoint('spk');
    assert.deepEqual({ level, mute }, { level: f32(0.8), mute: true }, name);
  }
});

test('no COM reference or initialisation is left behind', async (t) => {
  const exercise = () => {
    for (let i = 0; i < 200; i++) {
      k.setVolume(i % 101);
      k.getVolume();
      k.setMute(i % 2 === 0);
      k.getMute();
      k.setVolumeStep(i % 11);
    }
  };
  await t.test('on a thread without COM', () => {
    machine();
    const before = audio.stats().liveObjects;
    assert.equal(audio.apartment(), 'none');
    exercise();
    audio.setFaults({ activate: true });
    exercise();
    audio.setDefault('render', 'console', null);
    exercise();
    assert.equal(audio.stats().liveObjects, before);
    assert.equal(audio.apartment(), 'none');
  });
  await t.test('on a thread already in a single-threaded apartment', () => {
    machine();
    assert.ok(audio.coInitialize('sta') >= 0);
    try {
      exercise();
      // An extra CoUninitialize would have ended our apartment already.
      assert.match(audio.apartment(), /^(main)?sta$/);
    } finally {
      audio.coUninitialize();
    }
    // An extra CoInitialize would keep it alive now.
    assert.equal(audio.apartment(), 'none');
  });
  await t.test('on a thread in the multithreaded apartment', () => {
    machine();
    assert.ok(audio.coInitialize('mta') >= 0);
    try {
      assert.equal(k.setVolume(33), 33);
      assert.equal(audio.getEndpoint('spk').level, f32(0.33));
      assert.equal(k.getVolume(), 33);
      assert.equal(audio.apartment(), 'mta');
    } finally {
      audio.coUninitialize();
    }
    assert.equal(audio.apartment(), 'none');
  });
});
