'use strict';
// brimwold's getState against real key presses (SendInput through the fixture).
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen, VK } = require('../helpers');

const brimwold = dlopen(paths.brimwold).exports;
const keys = dlopen(paths.keys).exports;

const LOCKS = [
  { prop: 'capital', vk: VK.CAPITAL },
  { prop: 'numlock', vk: VK.NUMLOCK },
  { prop: 'scroll', vk: VK.SCROLL },
];

const down = (vk) => assert.equal(keys.send([{ vk }]), 1);
const up = (vk) => assert.equal(keys.send([{ vk, up: true }]), 1);
const press = (vk) => assert.equal(keys.press(vk), 2);

function setToggle(lock, on) {
  if (brimwold.getState()[lock.prop] !== on) press(lock.vk);
  assert.equal(brimwold.getState()[lock.prop], on, `${lock.prop} set to ${on}`);
}

test('getState returns a new object of exactly three Booleans, in order', () => {
  const a = brimwold.getState();
  const b = brimwold.getState();
  assert.notEqual(a, b);
  assert.deepEqual(Object.keys(a), ['capital', 'numlock', 'scroll']);
  for (const k of Object.keys(a)) assert.equal(typeof a[k], 'boolean', k);
  a.capital = 'changed';
  a.extra = 1;
  assert.equal(typeof brimwold.getState().capital, 'boolean');
  assert.equal('extra' in brimwold.getState(), false);
});

for (const lock of LOCKS) {
  test(`getState follows ${lock.prop} as the key is pressed`, () => {
    const before = brimwold.getState();
    press(lock.vk);
    const after = brimwold.getState();
    assert.equal(after[lock.prop], !before[lock.prop]);
    for (const other of LOCKS) {
      if (other !== lock) assert.equal(after[other.prop], before[other.prop], other.prop);
    }
    press(lock.vk);
    assert.deepEqual(brimwold.getState(), before);
  });

  test(`${lock.prop} held down reads its toggle, not the key being down`, () => {
    const original = brimwold.getState()[lock.prop];
    try {
      // Key-down flips the toggle: from on, the held key reads false.
      setToggle(lock, true);
      down(lock.vk);
      assert.ok(keys.getKeyState(lock.vk) & 0x8000, 'key is down');
      assert.equal(brimwold.getState()[lock.prop], false);
      up(lock.vk);
      // From off, the held key reads true.
      setToggle(lock, false);
      down(lock.vk);
      assert.ok(keys.getKeyState(lock.vk) & 0x8000, 'key is down');
      assert.equal(brimwold.getState()[lock.prop], true);
      up(lock.vk);
      assert.equal(brimwold.getState()[lock.prop], true);
    } finally {
      setToggle(lock, original);
    }
  });
}

test('getState ignores its arguments and receiver', () => {
  const expected = brimwold.getState();
  const { getState } = brimwold;
  assert.deepEqual(brimwold.getState(1, 'x', {}, null), expected);
  assert.deepEqual(getState.call({ capital: 'no' }), expected);
  assert.deepEqual(getState(), expected);
});
