'use strict';
// kestrune's endpoint list and default-endpoint switch on the stand-in.
const test = require('node:test');
const assert = require('node:assert/strict');
const { paths, dlopen, inWorker } = require('../helpers');

const audio = dlopen(paths.standin).exports;
const k = dlopen(paths.kestrune).exports;

const S_OK = 0;
const E_FAIL = -2147467259; // 0x80004005
const units = (s) => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));

function machine(endpoints, defaults = {}) {
  audio.reset();
  for (const ep of endpoints) audio.addEndpoint(ep);
  for (const [role, id] of Object.entries(defaults)) audio.setDefault('render', role, id);
  audio.clearLog();
}

const two = () => machine(
  [{ id: 'ep-1', name: 'Speakers' }, { id: 'ep-2', name: 'Headphones' }],
  { console: 'ep-2' });

test('two endpoints, the second the console default', () => {
  two();
  const list = k.getDevices();
  assert.ok(Array.isArray(list));
  assert.equal(list.length, 2);
  assert.deepEqual(Object.keys(list[0]), ['id', 'name']);
  assert.deepEqual(Object.keys(list[1]), ['id', 'name', 'isDefault']);
  assert.deepEqual(list, [
    { id: 'ep-1', name: 'Speakers' },
    { id: 'ep-2', name: 'Headphones', isDefault: true },
  ]);
  assert.equal('isDefault' in list[0], false);
  assert.deepEqual(k.getDevices('ignored', 1, {}), list);
});

test('only active render endpoints are listed, in the platform order', () => {
  machine([
    { id: 'a', name: 'A' },
    { id: 'disabled', name: 'D', state: 'disabled' },
    { id: 'unplugged', name: 'U', state: 'unplugged' },
    { id: 'gone', name: 'G', state: 'notpresent' },
    { id: 'mic', name: 'Mic', flow: 'capture' },
    { id: 'b', name: 'B' },
  ], { console: 'b' });
  assert.deepEqual(k.getDevices(), [{ id: 'a', name: 'A' }, { id: 'b', name: 'B', isDefault: true }]);
  const enumCalls = audio.log().filter((e) => e.call === 'EnumAudioEndpoints');
  assert.deepEqual(enumCalls.map((e) => e.args), [[0, 1]]); // eRender, DEVICE_STATE_ACTIVE
});

test('which endpoint is marked default', async (t) => {
  const eps = [{ id: 'ep-1', name: 'One' }, { id: 'ep-2', name: 'Two' }];
  const cases = [
    ['no default at all', {}, []],
    ['a default of the multimedia role only', { multimedia: 'ep-1' }, []],
    ['a default of the communications role only', { communications: 'ep-2' }, []],
    ['console default, other roles elsewhere', { console: 'ep-1', multimedia: 'ep-2', communications: 'ep-2' }, ['ep-1']],
  ];
  for (const [name, defaults, marked] of cases) {
    await t.test(name, () => {
      machine(eps, defaults);
      const list = k.getDevices();
      assert.equal(list.length, 2);
      assert.deepEqual(list.filter((d) => 'isDefault' in d).map((d) => d.id), marked);
    });
  }
  await t.test('an id that differs only in letter case is not the default', () => {
    machine([{ id: 'EP-ONE', name: 'Upper' }, { id: 'ep-one', name: 'lower', state: 'disabled' }],
      { console: 'ep-one' });
    assert.deepEqual(k.getDevices(), [{ id: 'EP-ONE', name: 'Upper' }]);
  });
  await t.test('no endpoints at all', () => {
    machine([]);
    assert.deepEqual(k.getDevices(), []);
  });
});

test('ids and names reach JavaScript unit for unit', () => {
  const id = '{0.0.0}.\uD800x\u00e9';
  const name = 'Caf\u00e9 \u20ac \uD83D\uDE00 \uDC00 end';
  machine([
    { id, name },
    { id: 'nameless', name: null },
    { id: 'odd-type', name: 'hidden', nameType: 'uint32' },
  ], { console: id });
  const list = k.getDevices();
  assert.deepEqual(units(list[0].id), units(id));
  assert.deepEqual(units(list[0].name), units(name));
  assert.equal(list[0].isDefault, true);
  assert.deepEqual(list[1], { id: 'nameless', name: '' });
  assert.deepEqual(list[2], { id: 'odd-type', name: '' });
  // And the id comes back to the platform as it was listed.
  audio.clearLog();
  assert.equal(k.setDefaultDevice(list[0].id), true);
  assert.deepEqual(audio.log().find((e) => e.call === 'SetDefaultEndpoint').args[0], units(id));
});

test('platform failures give a shorter list, never an exception', () => {
  const eps = [{ id: 'ep-1', name: 'One' }, { id: 'ep-2', name: 'Two' }];
  const cases = [
    ['enumAudioEndpoints', []],
    ['getCount', []],
    ['item', []],
    ['getId', []],
    ['openPropertyStore', []],
    ['getValue', [{ id: 'ep-1', name: '' }, { id: 'ep-2', name: '', isDefault: true }]],
    ['getDefault', [{ id: 'ep-1', name: 'One' }, { id: 'ep-2', name: 'Two' }]],
  ];
  for (const [fault, expected] of cases) {
    machine(eps, { console: 'ep-2' });
    audio.setFaults({ [fault]: true });
    assert.deepEqual(k.getDevices(), expected, fault);
    audio.setFaults({ [fault]: false });
    assert.equal(k.getDevices().length, 2, `after ${fault} clears`);
  }
});

test('one endpoint failing is left out; the others follow in order at consecutive indices', async (t) => {
  const ep1 = { id: 'ep-1', name: 'One' };
  const ep2 = { id: 'ep-2', name: 'Two' };
  const ep3 = { id: 'ep-3', name: 'Three' };
  const withFaults = (ep, faults) => ({ ...ep, faults });
  const cases = [
    ["the middle endpoint's Item fails", [ep1, withFaults(ep2, ['item']), ep3], 'ep-3',
      [ep1, { ...ep3, isDefault: true }]],
    ["the middle endpoint's GetId fails", [ep1, withFaults(ep2, ['getId']), ep3], 'ep-3',
      [ep1, { ...ep3, isDefault: true }]],
    ["the middle endpoint's property store fails", [ep1, withFaults(ep2, ['openPropertyStore']), ep3], 'ep-3',
      [ep1, { ...ep3, isDefault: true }]],
    ["the default endpoint's GetId fails: it is left out and nothing is marked",
      [ep1, withFaults(ep2, ['getId']), ep3], 'ep-2', [ep1, ep3]],
    // An empty default id names no endpoint, not even one whose id is empty.
    ['the default endpoint hands out an empty id: nothing is marked',
      [ep1, { id: '', name: 'Blank' }, ep3], '', [ep1, { id: '', name: 'Blank' }, ep3]],
  ];
  for (const [name, endpoints, defaultId, expected] of cases) {
    await t.test(name, () => {
      machine(endpoints, { console: defaultId });
      assert.deepEqual(k.getDevices(), expected);
    });
  }
});

test('after a successful switch the next list marks that endpoint only', () => {
  two();
  assert.equal(k.setDefaultDevice('ep-1'), true);
  assert.deepEqual(k.getDevices(), [
    { id: 'ep-1', name: 'Speakers', isDefault: true },
    { id: 'ep-2', name: 'Headphones' },
  ]);
});

test('setDefaultDevice without a string id throws and creates nothing', () => {
  const cases = [[], [42], [null], [undefined], [{}], [['ep-1']], [Symbol('id')]];
  for (const args of cases) {
    two();
    assert.throws(() => k.setDefaultDevice(...args), (e) => {
      assert.ok(e instanceof TypeError, String(args[0]?.toString?.() ?? args[0]));
      assert.equal(e.message, 'A string was expected');
      return true;
    });
    assert.equal(audio.stats().settersCreated, 0);
    assert.deepEqual(audio.log(), []);
  }
});

test('setDefaultDevice passes the id unit for unit, with the console role', () => {
  const cases = [
    ['ep-1', units('ep-1')],
    ['\u00e9', [0x00e9]],
    ['\u20ac', [0x20ac]],
    ['\uD83D\uDE00', [0xd83d, 0xde00]],
    ['\uDC00 lone', units('\uDC00 lone')],
    ['ab\u0000cd', [0x61, 0x62]],
    ['', []],
  ];
  for (const [id, expected] of cases) {
    // An endpoint named by what arrives, so that the switch is accepted.
    const arrives = String.fromCharCode(...expected);
    machine([{ id: 'ep-0', name: 'Speakers' }, { id: arrives, name: 'Named' }], { console: 'ep-0' });
    assert.equal(k.setDefaultDevice(id, 'second argument changes nothing'), true, JSON.stringify(id));
    const calls = audio.log().filter((e) => e.call === 'SetDefaultEndpoint');
    assert.equal(calls.length, 1, JSON.stringify(id));
    assert.deepEqual(calls[0].args, [expected, 0], JSON.stringify(id));
    assert.equal(audio.getDefault('render', 'console'), arrives, JSON.stringify(id));
    assert.equal(audio.stats().settersCreated, 1);
  }
});

test('setDefaultDevice reports the platform verdict as a Boolean', () => {
  // The last column: calls of the switch method; none when the class is missing.
  const cases = [
    ['S_OK', 'ep-1', { setterResult: S_OK }, true, 1],
    ['a positive success code', 'ep-1', { setterResult: 1 }, true, 1],
    ['a large positive code', 'ep-1', { setterResult: 0x7fffffff }, true, 1],
    ['E_FAIL', 'ep-1', { setterResult: E_FAIL }, false, 1],
    ['an unregistered class', 'ep-1', { setterRegistered: false }, false, 0],
    ['an id that names no endpoint', 'nope', {}, false, 1],
    // The current default is passed on like any other id.
    ['the current default', 'ep-2', {}, true, 1],
  ];
  for (const [name, id, faults, expected, calls] of cases) {
    two();
    audio.setFaults(faults);
    assert.equal(k.setDefaultDevice(id), expected, name);
    assert.equal(audio.log().filter((e) => e.call === 'SetDefaultEndpoint').length, calls, name);
    assert.equal(audio.getDefault('render', 'console'), expected ? id : 'ep-2', `${name}: the default after`);
    assert.deepEqual(k.getDevices().filter((d) => d.isDefault).map((d) => d.id), [expected ? id : 'ep-2'], name);
  }
});

test('the enumerator is made once per JavaScript thread; a failed creation is retried', async () => {
  two();
  k.getDevices(); // this thread's enumerator exists from here on
  audio.reset();
  audio.addEndpoint({ id: 'ep-1', name: 'One' });
  for (let i = 0; i < 5; i++) assert.equal(k.getDevices().length, 1);
  assert.equal(audio.stats().enumeratorsCreated, 0, 'kept, not made again');

  const baseline = audio.stats().liveObjects;
  const seen = await inWorker(`
    const before = audio.apartment();
    audio.setFaults({ createEnumerator: true });
    const failed = k.getDevices();
    const afterFail = audio.stats().enumeratorsCreated;
    const apartmentAfterFail = audio.apartment();
    audio.setFaults({ createEnumerator: false });
    const listed = k.getDevices();
    k.getDevices();
    k.getDevices();
    return { before, failed, afterFail, apartmentAfterFail, listed, created: audio.stats().enumeratorsCreated,
             apartment: audio.apartment() };`);
  assert.deepEqual(seen.failed, []);
  assert.equal(seen.afterFail, 0);
  assert.equal(seen.before, 'none');
  assert.equal(seen.apartmentAfterFail, 'none', 'a failed creation keeps no apartment');
  assert.deepEqual(seen.listed, [{ id: 'ep-1', name: 'One' }]);
  assert.equal(seen.created, 1, 'one creation in the Worker, then kept');
  assert.match(seen.apartment, /^(main)?sta$/, 'the kept enumerator keeps its apartment');
  // The Worker's enumerator went with its environment.
  assert.equal(audio.stats().liveObjects, baseline);
});

test('on a thread the application put in the MTA, the kept enumerator holds that apartment', async () => {
  two();
  const seen = await inWorker(`
    const init = audio.coInitialize('mta');
    // Added before kestrune's own hook, so it runs after it and sees what it left.
    audio.recordApartmentAtCleanup();
    // A failed creation keeps nothing, so it holds nothing either.
    audio.setFaults({ createEnumerator: true });
    const failed = k.getDevices();
    audio.coUninitialize();
    const afterFailure = audio.apartment();
    const reentered = audio.coInitialize('mta');
    audio.setFaults({ createEnumerator: false });
    const first = k.getDevices();
    audio.coUninitialize(); // the application's own initialisation ends
    return { init, failed, afterFailure, reentered, first, apartment: audio.apartment(), again: k.getDevices(),
             created: audio.stats().enumeratorsCreated, tid: audio.threadId() };`);
  assert.equal(seen.init, S_OK);
  assert.deepEqual(seen.failed, []);
  assert.equal(seen.afterFailure, 'none', 'the failed creation took no hold');
  assert.equal(seen.reentered, S_OK, 'the application enters a new MTA, not a nested one');
  assert.deepEqual(seen.first, [
    { id: 'ep-1', name: 'Speakers' },
    { id: 'ep-2', name: 'Headphones', isDefault: true },
  ]);
  assert.equal(seen.apartment, 'mta', 'still in an MTA of its own after the application left it');
  assert.deepEqual(seen.again, seen.first);
  assert.equal(seen.created, 1, 'the kept enumerator served both calls');
  // One hold, ended by the environment: the thread is left as the application left it.
  assert.equal(audio.stats().cleanupApartment, 'none', 'the hold ended with the environment');
  const kept = audio.releases().filter((e) => e.thread === seen.tid && e.object === 'enumerator');
  assert.deepEqual(kept.map((e) => e.apartment), ['mta'], 'the kept enumerator went inside its hold');
});

test('setDefaultDevice leaves the COM state of a thread as it found it', async (t) => {
  // In a Worker: on this thread every call runs inside the apartment that getDevices keeps.
  const cases = [
    ['a thread without COM', '', 'none'],
    ['a thread in the multithreaded apartment', "audio.coInitialize('mta');", 'mta'],
  ];
  for (const [name, enter, apartment] of cases) {
    await t.test(name, async () => {
      two();
      const seen = await inWorker(`
        ${enter}
        const before = audio.apartment();
        const result = k.setDefaultDevice('ep-1');
        const after = audio.apartment();
        if (before !== 'none') audio.coUninitialize();
        return { before, result, after, end: audio.apartment(), tid: audio.threadId() };`);
      assert.deepEqual({ before: seen.before, after: seen.after }, { before: apartment, after: apartment });
      // An initialisation of its own left open would still hold an apartment now.
      assert.equal(seen.end, 'none');
      assert.equal(seen.result, true);
      assert.equal(audio.getDefault('render', 'console'), 'ep-1');
      const calls = audio.log().filter((e) => e.call === 'SetDefaultEndpoint');
      assert.deepEqual(calls.map((e) => [e.args, e.thread]), [[[units('ep-1'), 0], seen.tid]]);
    });
  }
});

test('many calls leave only the kept enumerator and its one initialisation', () => {
  two();
  k.getDevices();
  const baseline = audio.stats().liveObjects;
  for (let i = 0; i < 300; i++) {
    k.getDevices();
    k.setDefaultDevice(i % 2 ? 'ep-1' : 'ep-2');
  }
  audio.setFaults({ setterRegistered: false });
  for (let i = 0; i < 50; i++) k.setDefaultDevice('ep-1');
  audio.setFaults({ getId: true });
  for (let i = 0; i < 50; i++) k.getDevices();
  assert.equal(audio.stats().liveObjects, baseline);
  // Exactly one initialisation is outstanding: the one kept for the enumerator.
  assert.match(audio.apartment(), /^(main)?sta$/);
  audio.coUninitialize();
  try {
    assert.equal(audio.apartment(), 'none');
  } finally {
    audio.coInitialize('sta'); // give the kept one back for the end of the environment
  }
});
