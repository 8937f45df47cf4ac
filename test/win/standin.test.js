'use strict';
// The Core Audio stand-in itself: what COM creates through the registry must
// be this very module, sharing the state that the control exports drive.
// Needs scripts/register-standin and KB_WINE_PREFIX=standin.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { paths, dlopen, inWorker } = require('../helpers');

const standin = dlopen(paths.standin).exports;

const E_FAIL = 0x80004005 | 0;
const E_NOTFOUND = 0x80070490 | 0;
const S_FALSE = 1;
const RPC_E_CHANGED_MODE = 0x80010106 | 0;
const CLASS_E_CLASSNOTAVAILABLE = 0x80040111 | 0;
const NOT_REGISTERED = 'COM did not reach this DLL: run scripts/register-standin';

// 0.375 is exact in a float, so the level read back through COM compares exactly.
function oneSpeaker(level = 0.375) {
  standin.reset();
  standin.addEndpoint({ id: '{0.0.0.00000000}.{standin-speaker}', name: 'Speakers', level });
  standin.setDefault('render', 'console', '{0.0.0.00000000}.{standin-speaker}');
}

test('the enumerator COM creates reads the endpoints configured here', () => {
  oneSpeaker();
  const probe = standin.comProbe();
  const log = standin.log();
  assert.ok(log.length > 0, NOT_REGISTERED);
  assert.deepEqual({ created: probe.created, level: probe.level, failed: probe.failed },
    { created: 0, level: 0.375, failed: null });
  assert.deepEqual(log.map((e) => [e.call, e.endpoint, e.args, e.hr]), [
    ['GetDefaultAudioEndpoint', '{0.0.0.00000000}.{standin-speaker}', [0, 0], 0],
    ['Activate', '{0.0.0.00000000}.{standin-speaker}', ['{5CDF2C82-841E-4546-9722-0CF74078229A}', 1], 0],
    ['GetMasterVolumeLevelScalar', '{0.0.0.00000000}.{standin-speaker}', [], 0],
  ]);
  const tid = standin.threadId();
  assert.ok(log.every((e) => e.thread === tid), 'the calls ran on the calling thread');
  assert.ok(log.every((e) => /^(main)?sta$/.test(e.apartment)), 'in the probe\'s own apartment');
  assert.equal(standin.stats().enumeratorsCreated, 1);
  // Each object's last Release, in the order the probe made them, before its CoUninitialize.
  const released = standin.releases();
  assert.deepEqual(released.map((e) => [e.object, e.thread]),
    [['endpointVolume', tid], ['device', tid], ['enumerator', tid]]);
  assert.ok(released.every((e) => e.apartment === log[0].apartment), 'released in that apartment');
});

test('reset empties the machine for the COM side too and restores every switch', () => {
  oneSpeaker();
  standin.setDefault('capture', 'communications', 'elsewhere');
  standin.setFaults({ getLevel: true, setterRegistered: false, setterResult: E_FAIL });
  standin.comProbe();

  standin.reset();
  assert.deepEqual(standin.listEndpoints(), []);
  for (const flow of ['render', 'capture']) {
    for (const role of ['console', 'multimedia', 'communications']) {
      assert.equal(standin.getDefault(flow, role), null, `${flow}/${role}`);
    }
  }
  const faults = standin.getFaults();
  assert.equal(faults.setterRegistered, true);
  assert.equal(faults.setterResult, 0);
  for (const [name, on] of Object.entries(faults)) {
    if (name !== 'setterRegistered' && name !== 'setterResult') assert.equal(on, false, name);
  }
  assert.deepEqual(standin.log(), []);
  assert.deepEqual(standin.releases(), []);
  const { enumeratorsCreated, settersCreated } = standin.stats();
  assert.deepEqual({ enumeratorsCreated, settersCreated }, { enumeratorsCreated: 0, settersCreated: 0 });

  const probe = standin.comProbe();
  assert.deepEqual({ created: probe.created, failed: probe.failed, hr: probe.hr, level: probe.level },
    { created: 0, failed: 'GetDefaultAudioEndpoint', hr: E_NOTFOUND, level: null });
  assert.deepEqual(standin.log().map((e) => [e.call, e.endpoint, e.hr]),
    [['GetDefaultAudioEndpoint', null, E_NOTFOUND]], NOT_REGISTERED);
});

test('liveObjects returns to its baseline once a probe has released everything', () => {
  oneSpeaker();
  const baseline = standin.stats().liveObjects;
  assert.equal(standin.comProbe().level, 0.375);
  assert.equal(standin.stats().liveObjects, baseline, 'after a successful probe');
  standin.setFaults({ getLevel: true });
  assert.equal(standin.comProbe().failed, 'GetMasterVolumeLevelScalar');
  assert.equal(standin.stats().liveObjects, baseline, 'after a probe failing at its last step');
  assert.equal(standin.stats().enumeratorsCreated, 2);
});

test('the createEnumerator fault fails creation, counts nothing, and clears', () => {
  oneSpeaker();
  const baseline = standin.stats().liveObjects;
  standin.setFaults({ createEnumerator: true });
  const probe = standin.comProbe();
  assert.deepEqual({ created: probe.created, level: probe.level }, { created: E_FAIL, level: null });
  assert.deepEqual(standin.stats(),
    { enumeratorsCreated: 0, settersCreated: 0, liveObjects: baseline, cleanupApartment: null });
  assert.deepEqual(standin.log(), []);

  standin.setFaults({ createEnumerator: false });
  assert.equal(standin.comProbe().created, 0);
  assert.equal(standin.stats().enumeratorsCreated, 1);
});

test('a Worker thread: apartment round trip, and COM objects made in its MTA share the state', async () => {
  oneSpeaker(0.625);
  const code = `
    const { workerData, parentPort } = require('node:worker_threads');
    const mod = { exports: {} };
    process.dlopen(mod, workerData);
    const s = mod.exports;
    const r = { tid: s.threadId(), before: s.apartment() };
    r.mta = s.coInitialize('mta');
    r.inMta = s.apartment();
    r.mtaAgain = s.coInitialize('mta');
    r.staInMta = s.coInitialize('sta');
    r.probe = s.comProbe();
    s.coUninitialize();
    s.coUninitialize();
    r.afterMta = s.apartment();
    r.sta = s.coInitialize('sta');
    r.inSta = s.apartment();
    s.coUninitialize();
    r.end = s.apartment();
    parentPort.postMessage(r);`;
  const r = await new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true, workerData: paths.standin });
    w.once('message', resolve);
    w.once('error', reject);
    w.once('exit', (c) => reject(new Error(`worker exited with ${c} before answering`)));
  });

  assert.notEqual(r.tid, standin.threadId());
  assert.equal(r.before, 'none');
  assert.deepEqual([r.mta, r.inMta, r.mtaAgain, r.staInMta], [0, 'mta', S_FALSE, RPC_E_CHANGED_MODE]);
  assert.equal(r.afterMta, 'none', 'two successful initializations, two uninitializations');
  assert.equal(r.sta, 0);
  assert.match(r.inSta, /^(sta|mainsta)$/);
  assert.equal(r.end, 'none');

  // The probe's own STA request was refused, so it ran in the worker's MTA;
  // ThreadingModel Both lets the objects live on that thread, unmarshalled.
  assert.equal(r.probe.init, RPC_E_CHANGED_MODE);
  assert.deepEqual({ created: r.probe.created, level: r.probe.level }, { created: 0, level: 0.625 });
  const log = standin.log();
  assert.equal(log.length, 3, NOT_REGISTERED);
  assert.ok(log.every((e) => e.thread === r.tid), 'every call ran on the worker thread');
  assert.deepEqual([...new Set(log.map((e) => e.apartment))], ['mta']);
  assert.deepEqual(standin.releases().map((e) => [e.object, e.apartment, e.thread]),
    ['endpointVolume', 'device', 'enumerator'].map((o) => [o, 'mta', r.tid]));
});

test("an endpoint's own fault fails that call for that endpoint only, and clears", () => {
  const ok = (id) => ({ item: 0, getId: 0, id, openPropertyStore: 0 });
  const cases = [
    ['item', { item: E_FAIL, getId: null, id: null, openPropertyStore: null }],
    ['getId', { item: 0, getId: E_FAIL, id: '', openPropertyStore: 0 }],
    ['openPropertyStore', { item: 0, getId: 0, id: 'b', openPropertyStore: E_FAIL }],
  ];
  for (const [call, failed] of cases) {
    standin.reset();
    standin.addEndpoint({ id: 'a', name: 'A' });
    standin.addEndpoint({ id: 'b', name: 'B', faults: [call] });
    standin.addEndpoint({ id: 'c', name: 'C' });
    assert.deepEqual(standin.getEndpoint('b').faults, [call]);
    assert.deepEqual(standin.getEndpoint('a').faults, []);
    assert.deepEqual(standin.comWalk(), [ok('a'), failed, ok('c')], call);
    standin.updateEndpoint('b', { faults: [] });
    assert.deepEqual(standin.comWalk(), [ok('a'), ok('b'), ok('c')], `${call} cleared`);
  }
  assert.throws(() => standin.updateEndpoint('a', { faults: ['getValue'] }), TypeError);
});

test('the setter COM creates moves the console default only when it succeeds', () => {
  const cases = [
    ['S_OK', 'new', {}, { created: 0, hr: 0 }, 'new'],
    ['a positive code', 'new', { setterResult: 1 }, { created: 0, hr: 1 }, 'new'],
    ['E_FAIL', 'new', { setterResult: E_FAIL }, { created: 0, hr: E_FAIL }, 'old'],
    ['an unregistered class', 'new', { setterRegistered: false },
      { created: CLASS_E_CLASSNOTAVAILABLE, hr: CLASS_E_CLASSNOTAVAILABLE }, 'old'],
    ['an id that names no endpoint', 'nowhere', {}, { created: 0, hr: E_NOTFOUND }, 'old'],
    ['an id that differs in letter case', 'NEW', {}, { created: 0, hr: E_NOTFOUND }, 'old'],
    // Known, though not active: the lookup finds endpoints in any state.
    ['a disabled endpoint', 'off', {}, { created: 0, hr: 0 }, 'off'],
  ];
  for (const [name, id, faults, result, after] of cases) {
    standin.reset();
    standin.addEndpoint({ id: 'old', name: 'Old' });
    standin.addEndpoint({ id: 'new', name: 'New' });
    standin.addEndpoint({ id: 'off', name: 'Off', state: 'disabled' });
    standin.setDefault('render', 'console', 'old');
    standin.setFaults(faults);
    assert.deepEqual(standin.comSetDefault(id), result, name);
    assert.equal(standin.getDefault('render', 'console'), after, name);
    assert.equal(standin.getDefault('render', 'multimedia'), null, name);
  }
});

test('a cleanup hook records the apartment its thread is left in', async () => {
  const cases = [
    ['no COM', '', false, 'none'],
    ['an STA kept', "audio.coInitialize('sta');", false, /^(main)?sta$/],
    ['an MTA kept', "audio.coInitialize('mta');", false, 'mta'],
    ["no COM while the main thread is in the MTA", '', true, 'implicit-mta'],
  ];
  for (const [name, code, mainInMta, expected] of cases) {
    standin.reset();
    if (mainInMta) assert.equal(standin.coInitialize('mta'), 0);
    try {
      await inWorker(`${code} audio.recordApartmentAtCleanup();`);
    } finally {
      if (mainInMta) standin.coUninitialize();
    }
    const recorded = standin.stats().cleanupApartment;
    if (expected instanceof RegExp) assert.match(recorded, expected, name);
    else assert.equal(recorded, expected, name);
  }
  standin.reset();
  assert.equal(standin.stats().cleanupApartment, null);
});
