'use strict';
// Every export of both modules called with arguments of every kind: each call
// returns what it documents or throws its documented TypeError, a throw
// touches no endpoint, and the module answers correctly right after.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { paths, dlopen, oddValues, child } = require('../helpers');

const audio = dlopen(paths.standin).exports;
const k = dlopen(paths.kestrune).exports;
const b = dlopen(paths.brimwold).exports;

const f32 = Math.fround;
const odd = oddValues();
const byLabel = (label) => odd.values.find((v) => v.label === label).value;

// Muted at 63 %, so that every setter has a visible effect.
const SPK = { id: 'spk', name: 'Speakers' };
const HP = { id: 'hp', name: 'Headphones' };
const UNCHANGED = { level: f32(0.63), mute: true };
function machine() {
  audio.reset();
  audio.addEndpoint({ ...SPK, level: 0.63, mute: true });
  audio.addEndpoint({ ...HP, level: 0.2, mute: false });
  audio.setDefault('render', 'console', 'spk');
  audio.clearLog();
}
const spkState = () => {
  const { level, mute } = audio.getEndpoint('spk');
  return { level, mute };
};

const REF = {
  kVersion: '1.0.6',
  bVersion: '1.0.2',
  kCopyright: 'Copyright (c) 2027 The kestrune authors. MIT License.',
  bCopyright: 'Copyright (c) 2027 The brimwold authors. MIT License.',
};

function assertLockState(s, label) {
  assert.deepEqual(Object.keys(s), ['capital', 'numlock', 'scroll'], label);
  for (const key of Object.keys(s)) assert.equal(typeof s[key], 'boolean', `${label}: ${key}`);
}

// Another file presses the lock keys meanwhile: only the shape of getState is fixed here.
const returns = (check, state = UNCHANGED) => ({ check, state });
const constant = (expected) => () => returns((r) => assert.equal(r, expected));

const NOT_ENOUGH = 'Not enough arguments';
const INVALID = 'Invalid arguments';

// A percent setter's outcome by its first argument: the percent it sets, or
// RANGE for the range error. The check reads the number as an int32 and
// compares it unsigned, so 2**32 + 40 is 40 and 2**31 is out of range.
const RANGE = 'range';
const PERCENT_FIRST = {
  //                  setVolume  setVolumeStep
  '0':               [0, 0],
  '-0':              [0, 0],
  '-1':              [RANGE, RANGE],
  '0.5':             [0, 0],
  'NaN':             [0, 0],
  'Infinity':        [0, 0],
  '2**31':           [RANGE, RANGE],
  '2**32 + 40':      [40, RANGE],
};
const VALID_PERCENT = [40, 3];
function percentArg(args, column, rangeText) {
  if (args.length === 0) return { error: NOT_ENOUGH };
  if (typeof args[0] !== 'number') return { error: INVALID };
  if (args[0] === VALID_PERCENT[column]) return { n: args[0] };
  const label = odd.values.find((v) => Object.is(v.value, args[0]))?.label;
  const row = PERCENT_FIRST[label];
  if (!row) throw new Error(`no expected outcome for the number ${String(args[0])}`);
  return row[column] === RANGE ? { error: rangeText } : { n: row[column] };
}

// Each export, a valid first argument for it, and its outcome for any arguments.
const EXPORTS = [
  { mod: k, name: 'kestrune.version', valid: 1, outcome: constant(REF.kVersion) },
  { mod: k, name: 'kestrune.copyright', valid: 1, outcome: constant(REF.kCopyright) },
  { mod: k, name: 'kestrune.getMute', valid: 1, outcome: constant(true) },
  { mod: k, name: 'kestrune.getVolume', valid: 1, outcome: constant(63) },
  {
    mod: k, name: 'kestrune.getDevices', valid: 1,
    outcome: () => returns((r) => assert.deepEqual(r, [{ ...SPK, isDefault: true }, HP])),
  },
  {
    mod: k, name: 'kestrune.setMute', valid: false,
    outcome: (args) => {
      if (args.length === 0) return { error: NOT_ENOUGH };
      if (typeof args[0] !== 'boolean') return { error: INVALID };
      return returns((r) => assert.equal(r, args[0]), { level: f32(0.63), mute: args[0] });
    },
  },
  {
    mod: k, name: 'kestrune.setVolume', valid: VALID_PERCENT[0],
    outcome: (args) => {
      const p = percentArg(args, 0, 'Argument should be: 0 - 100');
      if (p.error) return p;
      // 0 mutes; any other level unmutes.
      return returns((r) => assert.equal(r, p.n), { level: f32(p.n / 100), mute: p.n === 0 });
    },
  },
  {
    mod: k, name: 'kestrune.setVolumeStep', valid: VALID_PERCENT[1],
    outcome: (args) => {
      const p = percentArg(args, 1, 'Argument should be: 0 - 10');
      return p.error ? p : returns((r) => assert.equal(r, undefined));
    },
  },
  {
    mod: k, name: 'kestrune.setDefaultDevice', valid: 'hp',
    outcome: (args) => {
      if (typeof args[0] !== 'string') return { error: 'A string was expected' };
      // Only 'hp' names an endpoint; the platform refuses any other id.
      const known = args[0] === HP.id;
      return returns((r, label) => {
        assert.equal(r, known, label);
        assert.equal(audio.getDefault('render', 'console'), known ? HP.id : SPK.id, `${label}: the default`);
        const asked = audio.log().filter((e) => e.call === 'SetDefaultEndpoint').map((e) => e.id);
        assert.ok(asked.length === 1 && asked[0] === args[0], `${label}: the id reached the platform whole`);
      });
    },
  },
  { mod: b, name: 'brimwold.version', valid: 1, outcome: constant(REF.bVersion) },
  { mod: b, name: 'brimwold.copyright', valid: 1, outcome: constant(REF.bCopyright) },
  {
    mod: b, name: 'brimwold.getState', valid: 1,
    outcome: () => returns((r, label) => assertLockState(r, label)),
  },
];

// Each value alone, first with odd companions, and second and third after a valid first.
function argumentLists(valid) {
  const companions = [byLabel('a Symbol'), byLabel('a Proxy whose traps throw')];
  const lists = [{ label: 'no argument', args: [] }];
  for (const { label, value } of odd.values) {
    lists.push(
      { label, args: [value] },
      { label: `${label}, a Symbol, a hostile Proxy`, args: [value, ...companions] },
      { label: `valid, ${label}`, args: [valid, value] },
      { label: `valid, ${label}, ${label}`, args: [valid, value, value] },
    );
  }
  return lists;
}

// Both modules still answer correctly, on a fresh machine.
function assertStillWorks(label) {
  machine();
  assert.equal(k.setVolume(37), 37, `${label}: then setVolume(37)`);
  assert.equal(k.getVolume(), 37, `${label}: then getVolume()`);
  assert.equal(k.getMute(), false, `${label}: 37 unmuted`);
  assert.equal(k.setMute(true), true);
  assert.equal(k.getMute(), true, `${label}: then setMute(true)`);
  assert.equal(k.setDefaultDevice('hp'), true);
  assert.deepEqual(k.getDevices(), [SPK, { ...HP, isDefault: true }], `${label}: then getDevices()`);
  assert.equal(k.version(), REF.kVersion);
  assertLockState(b.getState(), `${label}: then getState()`);
  assert.equal(b.version(), REF.bVersion);
}

let baseline;
test.before(() => {
  machine();
  k.getDevices(); // the enumerator it keeps stays live from here on
  baseline = audio.stats().liveObjects;
});

for (const ex of EXPORTS) {
  test(`${ex.name} with arguments of every kind`, () => {
    const [modName, fnName] = ex.name.split('.');
    assert.equal(typeof ex.mod[fnName], 'function', `${modName} exports ${fnName}`);
    for (const { label: argLabel, args } of argumentLists(ex.valid)) {
      const label = `${ex.name}(${argLabel})`;
      const want = ex.outcome(args);
      machine();
      const touched = odd.touches();
      let result;
      let error;
      try {
        result = ex.mod[fnName](...args);
      } catch (e) {
        error = e;
      }
      if (want.error) {
        assert.ok(error instanceof TypeError, `${label} throws a TypeError`);
        assert.equal(error.message, want.error, label);
        assert.deepEqual(audio.log().map((e) => e.call), [], `${label} made no platform call`);
        assert.deepEqual(spkState(), UNCHANGED, `${label} changed nothing`);
      } else {
        assert.equal(error, undefined, `${label} does not throw`);
        want.check(result, label);
        assert.deepEqual(spkState(), want.state, `${label}: endpoint state`);
      }
      assert.equal(audio.stats().liveObjects, baseline, `${label} left no COM object`);
      assert.equal(odd.touches(), touched, `${label} never touched a hostile value`);
      assertStillWorks(label);
    }
  });
}

test('startVolumeKeyListen without a function throws and takes no key', async () => {
  // In a child host: a listener started by mistake would keep this one alive.
  const c = child(`
    const { oddValues } = require(${JSON.stringify(path.join(paths.root, 'test', 'helpers.js'))});
    const k = load(paths.kestrune), keys = load(paths.keys);
    const odd = oddValues();
    const lists = [{ label: 'no argument', args: [] }, ...odd.values
      .filter((v) => typeof v.value !== 'function')
      .flatMap((v) => [{ label: v.label, args: [v.value] }, { label: v.label + ', 1, 2', args: [v.value, 1, 2] }])];
    const results = lists.map(({ label, args }) => {
      try {
        k.startVolumeKeyListen(...args);
        return { label, threw: false };
      } catch (e) {
        return { label, threw: true, isError: e instanceof Error, message: String(e.message) };
      }
    });
    // A listener thread takes the keys within milliseconds; give it ample time.
    setTimeout(() => {
      const free = [0xaf, 0xae, 0xad].map((vk, i) => {
        const ok = keys.registerHotKey(90 + i, vk);
        if (ok) keys.unregisterHotKey(90 + i);
        return ok;
      });
      console.log(JSON.stringify({ results, free, touches: odd.touches() }));
      process.exit(0);
    }, 1000);`);
  const r = await c.exited;
  assert.equal(r.code, 0, r.stderr);
  const { results, free, touches } = JSON.parse(r.stdout.trim());
  assert.equal(results.length, 1 + 2 * 21);
  for (const res of results) {
    assert.equal(res.threw, true, `${res.label}: throws`);
    assert.equal(res.isError, true, `${res.label}: an Error`);
    assert.ok(res.message.length > 0, `${res.label}: with the host's message`);
  }
  assert.deepEqual(free, [true, true, true], 'the volume keys are free');
  assert.equal(touches, 0, 'no hostile value was touched');
});
