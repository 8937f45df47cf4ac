'use strict';
// The volume-key listener, driven by real key presses (SendInput) on the
// Core Audio stand-in. The hot keys are system-wide: these tests run alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { VK, sleep, blockFor, waitFor, child } = require('../helpers');
const { listenerHarness } = require('../listener-harness');

const { audio, keys, k, machine, listen, listenerThread, startReady, stop, pressFor, GAP, WM_QUIT } =
  listenerHarness();
const WM_HOTKEY = 0x0312;
const WM_USER = 0x0400;
const f32 = Math.fround;

// A child host's start: the stand-in, the key fixture and kestrune loaded,
// one speaker at 0.4 as the console default.
const CHILD_SPEAKER = `
  const audio = load(paths.standin), keys = load(paths.keys), k = load(paths.kestrune);
  audio.reset();
  audio.addEndpoint({ id: 'spk', name: 'S', level: 0.4 });
  audio.setDefault('render', 'console', 'spk');`;

const VOLUME_CALLS = new Set(['GetMute', 'SetMute', 'GetMasterVolumeLevelScalar', 'SetMasterVolumeLevelScalar']);
const volumeCalls = () => audio.log().filter((e) => VOLUME_CALLS.has(e.call));

test('startVolumeKeyListen without a function throws the host Error and takes no key', async () => {
  for (const args of [[], [42], ['callback'], [undefined], [null], [{}]]) {
    assert.throws(() => k.startVolumeKeyListen(...args), (e) => {
      assert.equal(Object.getPrototypeOf(e), Error.prototype, 'an Error, not a TypeError');
      assert.equal(e.message, 'Invalid argument');
      return true;
    });
  }
  // Nothing holds the keys: a listener can take them now.
  const l = await startReady();
  assert.equal(await pressFor(l, VK.VOLUME_UP), 51);
  await stop(l);
});

test('a listener: pending promise, one Number per report, undefined receiver', async () => {
  machine({ level: 0.4 });
  const l = listen();
  assert.ok(l.promise instanceof Promise);
  await sleep(100);
  assert.equal(l.settled, null, 'pending while the listener runs');
  await listenerThread(l);
  machine({ level: 0.4 });
  assert.equal(await pressFor(l, VK.VOLUME_UP), 41);
  for (const c of l.calls) {
    assert.equal(c.receiver, undefined);
    assert.equal(c.args.length, 1);
    assert.equal(typeof c.args[0], 'number');
  }
  await stop(l);
});

test('what each key does and reports', async () => {
  const cases = [
    { name: 'up at 0.4, muted', spk: { level: 0.4, mute: true }, key: VK.VOLUME_UP, report: 41,
      level: f32(f32(0.4) + f32(0.01)), mute: false },
    { name: 'up at 0.995 clamps', spk: { level: 0.995 }, key: VK.VOLUME_UP, report: 100, level: 1, mute: false },
    { name: 'up at 1.0, muted', spk: { level: 1, mute: true }, key: VK.VOLUME_UP, report: 100, level: 1, mute: false },
    { name: 'down at 0.01', spk: { level: 0.01 }, key: VK.VOLUME_DOWN, report: 0, level: 0, mute: true },
    { name: 'down at 0.02 snaps', spk: { level: 0.02 }, key: VK.VOLUME_DOWN, report: 0, level: 0, mute: true },
    { name: 'down at 0.03', spk: { level: 0.03, mute: true }, key: VK.VOLUME_DOWN, report: 2,
      level: f32(f32(0.03) - f32(0.01)), mute: false },
    { name: 'step 0: up at 0.0', step: 0, spk: { level: 0 }, key: VK.VOLUME_UP, report: 0, level: 0, mute: true },
    { name: 'step 0: down at 0.5, muted', step: 0, spk: { level: 0.5, mute: true }, key: VK.VOLUME_DOWN,
      report: 50, level: f32(0.5), mute: false },
    { name: 'mute on unmuted', spk: { level: 0.53 }, key: VK.VOLUME_MUTE, report: -1, level: f32(0.53), mute: true },
    { name: 'mute on muted at 0.53', spk: { level: 0.53, mute: true }, key: VK.VOLUME_MUTE, report: 53,
      level: f32(0.53), mute: false },
    { name: 'a level of 0.125 reports 13', spk: { level: 0.125, mute: true }, key: VK.VOLUME_MUTE, report: 13,
      level: 0.125, mute: false },
    { name: 'step 5: up at 0.5', step: 5, spk: { level: 0.5 }, key: VK.VOLUME_UP, report: 55,
      level: f32(f32(0.5) + f32(0.05)), mute: false },
  ];
  const l = await startReady();
  const tid = await listenerThread(l);
  try {
    for (const c of cases) {
      k.setVolumeStep(c.step ?? 1);
      machine(c.spk);
      assert.equal(await pressFor(l, c.key), c.report, c.name);
      const ep = audio.getEndpoint('spk');
      assert.equal(ep.level, c.level, `${c.name}: level`);
      assert.equal(ep.mute, c.mute, `${c.name}: mute`);
      for (const e of audio.log()) assert.equal(e.thread, tid, `${c.name}: ${e.call} on the listener thread`);
      // Each read and write reaches the endpoint afresh, after the presence check.
      const activations = audio.log().filter((e) => e.call === 'Activate').length;
      const calls = volumeCalls().map((e) => e.call);
      if (c.key === VK.VOLUME_MUTE) {
        const wasMuted = c.spk.mute === true;
        assert.deepEqual(calls, wasMuted
          ? ['GetMute', 'SetMute', 'GetMasterVolumeLevelScalar']
          : ['GetMute', 'SetMute'], c.name);
        assert.equal(activations, wasMuted ? 4 : 3, `${c.name}: activations`);
      } else {
        assert.equal(calls[0], 'GetMasterVolumeLevelScalar', c.name);
        assert.equal(calls[1], 'SetMasterVolumeLevelScalar', c.name);
        assert.equal(volumeCalls()[1].args[0], c.level, `${c.name}: level written`);
        assert.equal(activations, 3, `${c.name}: activations`);
      }
    }
    // A rejected step leaves the step in force.
    k.setVolumeStep(2);
    assert.throws(() => k.setVolumeStep(11), TypeError);
    machine({ level: 0.5 });
    assert.equal(await pressFor(l, VK.VOLUME_UP), 52);
  } finally {
    k.setVolumeStep(1);
    await stop(l);
  }
});

test('without a default endpoint every press reports 0 and changes nothing', async () => {
  const l = await startReady({ level: 0.3, mute: true });
  audio.setDefault('render', 'console', null);
  audio.clearLog();
  for (const key of [VK.VOLUME_UP, VK.VOLUME_DOWN, VK.VOLUME_MUTE]) {
    assert.equal(await pressFor(l, key), 0);
  }
  assert.deepEqual(volumeCalls(), []);
  assert.deepEqual(audio.getEndpoint('spk').level, f32(0.3));
  // A hot-key message of another id reports 0 here too, and nothing with an endpoint.
  const before = l.calls.length;
  await sleep(GAP);
  keys.postThreadMessage(l.tid, WM_HOTKEY, 7);
  await waitFor(() => l.calls.length > before);
  assert.equal(l.calls[before].args[0], 0);
  audio.setDefault('render', 'console', 'spk');
  await sleep(GAP);
  keys.postThreadMessage(l.tid, WM_HOTKEY, 7);
  await sleep(GAP);
  keys.postThreadMessage(l.tid, WM_USER, 1);
  await sleep(200);
  assert.equal(l.calls.length, before + 1, 'no report for an unknown id or another message');
  await stop(l);
});

test('debounce: a burst gives one report, spaced presses one each', async () => {
  const l = await startReady({ level: 0.2 });
  await sleep(GAP);
  const before = l.calls.length;
  const burst = [];
  for (let i = 0; i < 5; i++) burst.push({ vk: VK.VOLUME_UP }, { vk: VK.VOLUME_UP, up: true });
  assert.equal(keys.send(burst), 10);
  await waitFor(() => l.calls.length > before);
  await sleep(300);
  assert.deepEqual(l.levels().slice(before), [21]);
  for (const expected of [22, 23, 24]) assert.equal(await pressFor(l, VK.VOLUME_UP), expected);
  await stop(l);
});

// Waits until a listener's reports have stopped coming.
async function settle(l) {
  let last = -1;
  await waitFor(() => {
    const n = l.calls.length;
    const quiet = n === last;
    last = n;
    return quiet;
  }, { interval: 300, what: 'the reports to stop' });
}

test('debounce: the window runs from the last accepted press, for every key', async (t) => {
  const up = [{ vk: VK.VOLUME_UP }, { vk: VK.VOLUME_UP, up: true }];
  const mute = [{ vk: VK.VOLUME_MUTE }, { vk: VK.VOLUME_MUTE, up: true }];

  await t.test('presses 3 ms apart are accepted about every 10 ms', async () => {
    const l = await startReady({ level: 0.2 });
    await sleep(GAP);
    const before = l.calls.length;
    const PRESSES = 70;
    const { sent, elapsedMs } = keys.pressEvery(VK.VOLUME_UP, PRESSES, 3);
    assert.equal(sent, 2 * PRESSES);
    await settle(l);
    const reports = l.levels().slice(before);
    // A window moved by every dropped press would accept the first one only.
    assert.ok(reports.length >= 5, `${reports.length} accepted in ${elapsedMs.toFixed(0)} ms`);
    assert.ok(reports.length <= PRESSES / 2, `${reports.length} of ${PRESSES} accepted`);
    assert.deepEqual(reports, reports.map((_, i) => 21 + i), 'each accepted press moved the level once');
    await stop(l);
  });

  await t.test('mute and volume up in one burst: only the mute press counts', async () => {
    const l = await startReady({ level: 0.5 });
    await sleep(GAP);
    const before = l.calls.length;
    assert.equal(keys.send([...mute, ...up]), 4);
    await settle(l);
    assert.deepEqual(l.levels().slice(before), [-1]);
    const { level, mute: muted } = audio.getEndpoint('spk');
    assert.deepEqual({ level, muted }, { level: f32(0.5), muted: true });
    await stop(l);
  });

  await t.test('a press without an endpoint and a hot key of another id restart the window', async () => {
    const l = await startReady({ level: 0.5 });
    audio.setDefault('render', 'console', null);
    await sleep(GAP);
    let before = l.calls.length;
    assert.equal(keys.send([...up, ...up]), 4);
    await settle(l);
    assert.deepEqual(l.levels().slice(before), [0], 'without an endpoint');

    audio.setDefault('render', 'console', 'spk');
    await sleep(GAP);
    before = l.calls.length;
    keys.postThreadMessage(l.tid, WM_HOTKEY, 7);
    keys.postThreadMessage(l.tid, WM_HOTKEY, 1);
    await settle(l);
    assert.deepEqual(l.levels().slice(before), [], 'volume up right after another id');
    assert.equal(audio.getEndpoint('spk').level, f32(0.5));
    assert.equal(await pressFor(l, VK.VOLUME_UP), 51, 'a press after the window');
    await stop(l);
  });
});

test('reports queued while JavaScript is busy arrive in order, one each', async () => {
  const l = await startReady({ level: 0.4 });
  await sleep(GAP);
  const before = l.calls.length;
  for (let i = 0; i < 5; i++) {
    assert.equal(keys.press(VK.VOLUME_UP), 2);
    blockFor(GAP);
  }
  blockFor(300);
  assert.equal(l.calls.length, before, 'nothing runs while the thread is busy');
  await waitFor(() => l.calls.length >= before + 5, { what: 'five reports' });
  await sleep(100);
  assert.deepEqual(l.levels().slice(before), [41, 42, 43, 44, 45]);
  for (const c of l.calls) assert.deepEqual([c.receiver, c.args.length], [undefined, 1]);
  await stop(l);
});

test('a listener that cannot take the keys rejects with the system text', async (t) => {
  await t.test('while another listener runs', async () => {
    const first = await startReady({ level: 0.4 });
    const second = listen();
    await assert.rejects(second.promise, (e) => {
      assert.ok(e instanceof Error);
      assert.equal(e.message, 'RegisterHotKey VK_VOLUME_UP failed');
      return true;
    });
    machine({ level: 0.4 });
    assert.equal(await pressFor(first, VK.VOLUME_UP), 41, 'the first still works');
    await stop(first);
  });
  const held = [
    [VK.VOLUME_DOWN, 'RegisterHotKey VK_VOLUME_DOWN failed'],
    [VK.VOLUME_MUTE, 'RegisterHotKey VK_VOLUME_DOWN failed'],
  ];
  for (const [vk, message] of held) {
    await t.test(`while another program holds key 0x${vk.toString(16)}`, async () => {
      assert.equal(keys.registerHotKey(77, vk), true);
      try {
        const l = listen();
        await assert.rejects(l.promise, { message });
      } finally {
        keys.unregisterHotKey(77);
      }
      // It gave back the keys it had taken.
      const next = await startReady({ level: 0.4 });
      assert.equal(await pressFor(next, VK.VOLUME_UP), 41);
      await stop(next);
    });
  }
});

// Which thread takes the keys first is a race that the machine's load decides;
// what holds in every run is that exactly one of the two gets them.
test('two listeners started back to back: one is refused, the other works', async () => {
  const RUNS = 8;
  for (let run = 0; run < RUNS; run++) {
    // A fresh host each time: the race is between two brand-new threads.
    const c = child(`
      ${CHILD_SPEAKER}
      const out = [{ reports: [], error: null }, { reports: [], error: null }];
      [k.startVolumeKeyListen((v) => out[0].reports.push(v)), k.startVolumeKeyListen((v) => out[1].reports.push(v))]
        .forEach((p, i) => p.then(() => { out[i].error = 'resolved'; },
          (e) => { out[i].error = (e instanceof Error ? '' : 'not an Error: ') + e.message; }));
      // Press until one of them hears it, then wait for the refusal.
      const timer = setInterval(() => {
        if (!out.some((o) => o.reports.length)) {
          keys.press(0xaf);
        } else if (out.some((o) => o.error)) {
          clearInterval(timer);
          setTimeout(() => { console.log(JSON.stringify(out)); process.exit(0); }, 300);
        }
      }, 100);`, { timeout: 20000 });
    const r = await c.exited;
    assert.equal(r.code, 0, `run ${run}: ${r.stderr}`);
    const out = JSON.parse(r.stdout.trim());
    const i = out.findIndex((o) => o.error);
    assert.deepEqual(out[i], { reports: [], error: 'RegisterHotKey VK_VOLUME_UP failed' }, `run ${run}`);
    // A loaded machine may deliver a report after the next press went out.
    const { reports, error } = out[1 - i];
    assert.equal(error, null, `run ${run}: the other listener runs on`);
    assert.ok(reports.length >= 1, `run ${run}: the other listener heard a press`);
    assert.deepEqual(reports, reports.map((_, j) => 41 + j), `run ${run}: one step per press`);
  }
});

test('WM_QUIT ends the listener: promise true, keys free again', async () => {
  machine({ level: 0.6 });
  const l = listen();
  await stop(l);
  const before = l.calls.length;
  keys.press(VK.VOLUME_UP);
  await sleep(200);
  assert.equal(l.calls.length, before, 'an ended listener reports nothing');
  const next = await startReady({ level: 0.6 });
  assert.equal(await pressFor(next, VK.VOLUME_UP), 61);
  await stop(next);
});

test('when a loop ends, queued reports come first, then true once the thread has ended', async () => {
  const l = await startReady({ level: 0.4 });
  const before = l.calls.length;
  let atSettle = null;
  l.promise.then((value) => {
    atSettle = { value, reports: l.levels().slice(before), threadAlive: keys.threadAlive(l.tid) };
  });
  // Everything below happens while JavaScript is busy: the reports wait in the queue.
  blockFor(GAP);
  for (let i = 0; i < 3; i++) {
    assert.equal(keys.press(VK.VOLUME_UP), 2);
    blockFor(GAP);
  }
  assert.equal(keys.postThreadMessage(l.tid, WM_QUIT, 0), true);
  blockFor(300);
  assert.equal(l.calls.length, before);
  await waitFor(() => atSettle, { what: 'the promise to settle' });
  assert.deepEqual(atSettle, { value: true, reports: [41, 42, 43], threadAlive: false });
});

test('whatever a callback throws reaches uncaughtException as thrown; the listener goes on', async () => {
  const c = child(`
    ${CHILD_SPEAKER}
    const trap = () => { throw new Error('a trap was touched'); };
    const thrown = [
      ['an Error', new Error('boom')],
      ['5', 5],
      ['undefined', undefined],
      ['a Proxy whose traps throw', new Proxy({}, new Proxy({}, { get: trap }))],
    ];
    const reports = [];
    const caught = [];
    process.on('uncaughtException', (e) => {
      const [label, value] = thrown[reports.length - 1];
      caught.push({ label, same: e === value });
    });
    k.startVolumeKeyListen((level) => {
      reports.push(level);
      if (reports.length <= thrown.length) throw thrown[reports.length - 1][1];
    });
    // Press until every value was thrown and two more reports came.
    const timer = setInterval(() => {
      if (reports.length >= thrown.length + 2) {
        clearInterval(timer);
        console.log(JSON.stringify({ reports, caught }));
        process.exit(0);
      }
      keys.press(0xaf);
    }, 150);`);
  const r = await c.exited;
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim()), {
    reports: [41, 42, 43, 44, 45, 46],
    caught: ['an Error', '5', 'undefined', 'a Proxy whose traps throw'].map((label) => ({ label, same: true })),
  });
  assert.doesNotMatch(r.stderr, /DeprecationWarning/);
});

test('without an uncaughtException handler the host reports the throw and exits', async () => {
  const c = child(`
    ${CHILD_SPEAKER}
    k.startVolumeKeyListen(() => { throw new Error('callback failed on purpose'); });
    setInterval(() => keys.press(0xaf), 150);`);
  const r = await c.exited;
  assert.notEqual(r.code, 0);
  assert.match(r.stderr, /callback failed on purpose/);
});

test('the host keeps running while a listener exists', async () => {
  const c = child(`
    const k = load(paths.kestrune);
    k.startVolumeKeyListen(() => {});
    console.log('listening');`);
  await waitFor(() => c.stdout.includes('listening'), { timeout: 15000 });
  await sleep(1500);
  assert.equal(c.code, undefined, 'still running');
  c.proc.kill();
  await c.exited;
  // Its keys went with it.
  const l = await startReady({ level: 0.4 });
  assert.equal(await pressFor(l, VK.VOLUME_UP), 41);
  await stop(l);
});

// A child host whose Worker runs a listener; THEN runs in the child's main
// thread once that listener has reported a press, so its loop is running.
function workerListening(then) {
  return child(`
    const { Worker } = require('node:worker_threads');
    ${CHILD_SPEAKER}
    const w = new Worker(\`
      const { parentPort, workerData } = require('node:worker_threads');
      const m = { exports: {} };
      process.dlopen(m, workerData);
      m.exports.startVolumeKeyListen((level) => parentPort.postMessage(level));\`,
      { eval: true, workerData: paths.kestrune });
    const presser = setInterval(() => keys.press(0xaf), 150);
    w.once('message', async (level) => {
      clearInterval(presser);
      ${then}
    });`, { timeout: 30000 });
}

test('a Worker whose listener is running ends promptly when terminated', async () => {
  const c = workerListening(`
    const t0 = Date.now();
    await w.terminate();
    console.log(JSON.stringify({ level, terminatedIn: Date.now() - t0 }));`);
  const r = await c.exited;
  assert.equal(r.code, 0, `code ${r.code}, signal ${r.signal}: ${r.stderr}`);
  const out = JSON.parse(r.stdout.trim());
  assert.equal(out.level, 41);
  assert.ok(out.terminatedIn < 5000, `terminated in ${out.terminatedIn} ms`);
  // The Worker's keys are free again.
  const l = await startReady({ level: 0.4 });
  assert.equal(await pressFor(l, VK.VOLUME_UP), 41);
  await stop(l);
});

test('process.exit while a Worker listener runs ends the host promptly', async () => {
  const c = workerListening(`
    console.log(level);
    process.exit(3);`);
  const r = await c.exited;
  assert.equal(r.code, 3, `code ${r.code}, signal ${r.signal}: ${r.stderr}`);
  assert.equal(r.stdout.trim(), '41');
});
