'use strict';
// Where kestrune does its COM work, on a thread that has no COM of its own:
// every call the stand-in serves runs in a single-threaded apartment, and
// every object kestrune obtains is released while the thread still has an
// apartment, the enumerator that getDevices keeps at the environment's end too.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen, inWorker } = require('../helpers');

const audio = dlopen(paths.standin).exports;

const STA = /^(main)?sta$/;
// One the thread holds itself: neither none nor the process's implicit MTA.
const AN_APARTMENT = /^((main)?sta|mta)$/;
const VOLUME_OBJECTS = ['device', 'endpointVolume', 'enumerator'];

// name, call, its result, the objects it releases before it returns, and
// those released only when the environment ends.
const CALLS = [
  ['getMute', 'k.getMute()', true, VOLUME_OBJECTS, []],
  ['setMute', 'k.setMute(false)', false, VOLUME_OBJECTS, []],
  ['getVolume', 'k.getVolume()', 50, VOLUME_OBJECTS, []],
  ['setVolume', 'k.setVolume(40)', 40, VOLUME_OBJECTS, []],
  ['getDevices', 'k.getDevices().length', 2, ['collection', 'device', 'propertyStore'], ['enumerator']],
  ['setDefaultDevice', "k.setDefaultDevice('hp')", true, ['setter'], []],
];

// Each call alone in a Worker of its own: getDevices keeps an apartment on
// its thread, which would hide where the other calls put theirs.
const seen = new Map();
test.before(async () => {
  for (const [name, call] of CALLS) {
    audio.reset();
    audio.addEndpoint({ id: 'spk', name: 'Speakers', level: 0.5, mute: true });
    audio.addEndpoint({ id: 'hp', name: 'Headphones', level: 0.2 });
    audio.setDefault('render', 'console', 'spk');
    const r = await inWorker(`
      const before = audio.apartment();
      const tid = audio.threadId();
      const result = ${call};
      const released = audio.releases().filter((e) => e.thread === tid);
      return { before, tid, result, released };`);
    const own = (e) => e.thread === r.tid;
    const releasedAtEnd = audio.releases().filter(own).slice(r.released.length);
    seen.set(name, { ...r, log: audio.log().filter(own), releasedAtEnd });
  }
});

const kinds = (releases) => [...new Set(releases.map((e) => e.object))].sort();

test('each call is made in a single-threaded apartment on a thread without COM', async (t) => {
  for (const [name, , result] of CALLS) {
    await t.test(name, () => {
      const s = seen.get(name);
      assert.equal(s.before, 'none', 'the Worker starts without COM');
      assert.equal(s.result, result);
      assert.ok(s.log.length > 0, 'the call reached the stand-in');
      for (const e of s.log) assert.match(e.apartment, STA, e.call);
    });
  }
});

test('every object obtained is released inside an apartment, the kept enumerator at the end too', async (t) => {
  for (const [name, , , during, atEnd] of CALLS) {
    await t.test(name, () => {
      const s = seen.get(name);
      assert.deepEqual(kinds(s.released), during, 'released before the call returned');
      assert.deepEqual(s.releasedAtEnd.map((e) => e.object), atEnd, "released at the environment's end");
      for (const e of [...s.released, ...s.releasedAtEnd]) assert.match(e.apartment, AN_APARTMENT, e.object);
    });
  }
});
