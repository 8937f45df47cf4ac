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

const VOLUME_CALLS = new Set(['GetMute', 'SetMute', 'GetMasterVolumeLevelScalar', 'SetMasterVolumeLevelScalar']);
const volumeCalls = () => audio.log().filter((e) => VOLUME_CALLS.has(e.call));

test('startVolumeKeyListen without a function throws and takes no key', async () => {
  for (const args of [[], [42], ['callback'], [undefined], [null]]) {
    assert.throws(() => k.startVolumeKeyListen(...args), (e) => {
      assert.ok(e instanceof Error);
      assert.ok(e.message.length > 0, 'carries the host message');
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

test('a callback that throws is an uncaught exception; the listener goes on', async () => {
  const c = child(`
    const audio = load(paths.standin), keys = load(paths.keys), k = load(paths.kestrune);
    audio.reset();
    audio.addEndpoint({ id: 'spk', name: 'S', level: 0.4 });
    audio.setDefault('render', 'console', 'spk');
    const seen = [];
    process.on('uncaughtException', (e) => { seen.push('caught:' + e.message); });
    k.startVolumeKeyListen((level) => { seen.push(level); if (level === 41) throw new Error('boom ' + level); });
    // Press until two reports came (the listener may still be taking its keys).
    const timer = setInterval(() => {
      if (seen.filter((v) => typeof v === 'number').length >= 2) {
        clearInterval(timer);
        console.log(JSON.stringify(seen));
        process.exit(0);
      }
      keys.press(0xaf);
    }, 150);`);
  const r = await c.exited;
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim()), [41, 'caught:boom 41', 42]);
});

test('without an uncaughtException handler the host reports the throw and exits', async () => {
  const c = child(`
    const audio = load(paths.standin), keys = load(paths.keys), k = load(paths.kestrune);
    audio.reset();
    audio.addEndpoint({ id: 'spk', name: 'S', level: 0.4 });
    audio.setDefault('render', 'console', 'spk');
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

test('process.exit with a running listener ends promptly', async () => {
  const c = child(`
    const k = load(paths.kestrune);
    k.startVolumeKeyListen(() => {});
    setTimeout(() => process.exit(3), 200);`, { timeout: 20000 });
  const r = await c.exited;
  assert.equal(r.code, 3, r.stderr);
});

test('a Worker with a listener that is terminated ends promptly', async () => {
  const c = child(`
    const { Worker } = require('node:worker_threads');
    const w = new Worker(\`
      const { parentPort, workerData } = require('node:worker_threads');
      const m = { exports: {} };
      process.dlopen(m, workerData);
      m.exports.startVolumeKeyListen(() => {});
      parentPort.postMessage('started');\`, { eval: true, workerData: paths.kestrune });
    w.once('message', async () => {
      const t0 = Date.now();
      await w.terminate();
      console.log(JSON.stringify({ terminatedIn: Date.now() - t0 }));
    });`, { timeout: 20000 });
  const r = await c.exited;
  assert.equal(r.code, 0, r.stderr);
  assert.ok(JSON.parse(r.stdout.trim()).terminatedIn < 5000);
  // The Worker's keys are free again.
  const l = await startReady({ level: 0.4 });
  assert.equal(await pressFor(l, VK.VOLUME_UP), 41);
  await stop(l);
});
