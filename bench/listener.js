'use strict';
// Time from SendInput of a volume key to the listener's callback, on the
// stand-in, beside the press's own endpoint work done on this thread after
// each report: two getVolume() (the listener's presence check and read) and
// one setVolume() (its write) in an apartment that has done a lookup
// already, as the listener thread keeps its apartment. The apartment is
// ended again before the next press: under Wine, COM that any thread keeps
// makes another thread's fresh apartments cheap, which would hide a listener
// that lost its own. Usage: node bench/listener.js OUT.json [PRESSES]
// The hot keys are system-wide: while another listener holds them this waits
// and tries again, for up to KB_BENCH_KEY_WAIT seconds (120 by default).
const { open, load, files, summary, writeJson, log, ENDPOINTS } = require('./common');

const [out, pressesArg] = process.argv.slice(2);
if (!out) {
  console.error('usage: listener.js OUT.json [PRESSES]');
  process.exit(2);
}
const PRESSES = Number(pressesArg) || 240;
// From one report to the next press: past the listener's 10 ms debounce.
// Counted from the report, not from the press: a report that comes late
// (its press was accepted late) would otherwise put the next press inside
// the debounce window, and it would be dropped.
const GAP_MS = 25;
const WAIT_S = Number(process.env.KB_BENCH_KEY_WAIT) || 120;
const VK_VOLUME_DOWN = 0xae;
const VK_VOLUME_UP = 0xaf;
const WM_QUIT = 0x0012;

const { k, audio } = open('standin');
const keys = load(files.keys);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let onReport = null;
function listen() {
  const l = { reports: [], settled: null };
  l.promise = k.startVolumeKeyListen((level) => {
    const at = performance.now();
    l.reports.push(level);
    if (onReport) onReport(level, at);
  });
  l.promise.then((v) => { l.settled = { value: v }; }, (e) => { l.settled = { error: e }; });
  return l;
}

// A listener that has taken the keys: pressed until it reports.
async function start() {
  const end = Date.now() + WAIT_S * 1000;
  for (let attempt = 1; ; attempt++) {
    const l = listen();
    for (let i = 0; i < 50 && l.reports.length === 0 && !l.settled; i++) {
      await sleep(100);
      if (!l.settled) keys.press(VK_VOLUME_UP);
    }
    await sleep(100);
    if (l.reports.length > 0 && !l.settled) return { l, attempts: attempt };
    const why = l.settled?.error?.message ?? 'no report';
    if (!/RegisterHotKey/.test(why) || Date.now() > end) throw new Error(`the listener did not start: ${why}`);
    log(`the volume keys are taken (${why}); trying again in 5 s`);
    await sleep(5000);
  }
}

async function main() {
  const { l, attempts } = await start();
  const js = audio.threadId();
  const tid = audio.log().map((e) => e.thread).find((t) => t !== js);
  if (!tid) throw new Error('no call from the listener thread in the stand-in log');
  audio.updateEndpoint(ENDPOINTS[0].id, { level: 0.5, mute: false });
  k.setVolumeStep(1);
  await sleep(100);

  const latencies = [];
  const work = [];
  let missed = 0;
  let unexpected = 0;
  let pressed = 0;
  for (let i = 0; i < PRESSES; i++) {
    const up = i % 2 === 0;
    const expected = up ? 51 : 50;
    audio.clearLog();
    const result = new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), 1000);
      onReport = (level, at) => { clearTimeout(timer); resolve({ level, at }); };
    });
    const t0 = performance.now();
    if (keys.press(up ? VK_VOLUME_UP : VK_VOLUME_DOWN) !== 2) throw new Error('SendInput refused the key');
    pressed++;
    const r = await result;
    onReport = null;
    if (!r) missed++;
    else {
      latencies.push((r.at - t0) * 1000);
      if (r.level !== expected) unexpected++;
      const com = audio.coInitialize('sta');
      if (com !== 0) throw new Error(`CoInitialize on the JavaScript thread: 0x${(com >>> 0).toString(16)}`);
      k.getVolume(); // the apartment's first lookup, untimed
      const w0 = performance.now();
      k.getVolume();
      k.getVolume();
      k.setVolume(expected); // the level the press left: nothing changes
      work.push((performance.now() - w0) * 1000);
      audio.coUninitialize();
    }
    const wait = GAP_MS - (performance.now() - (r ? r.at : t0));
    if (wait > 0) await sleep(wait);
  }

  if (!keys.postThreadMessage(tid, WM_QUIT, 0)) throw new Error('WM_QUIT could not be posted');
  const ended = await Promise.race([l.promise, sleep(5000).then(() => 'timeout')]);
  if (ended !== true) throw new Error(`the listener did not end: ${ended}`);

  const { medianUs, p99Us, maxUs } = summary(latencies);
  const r = { presses: pressed, reports: latencies.length, missed, unexpected, gapMs: GAP_MS, attempts,
    medianUs, p99Us, maxUs, work: summary(work) };
  r.ratio = r.medianUs / r.work.medianUs;
  log(`listener: median ${(r.medianUs / 1000).toFixed(3)} ms, p99 ${(r.p99Us / 1000).toFixed(3)} ms, ` +
      `${r.reports}/${r.presses} reports, ${missed} missed, ${unexpected} unexpected; ` +
      `endpoint work ${(r.work.medianUs / 1000).toFixed(3)} ms, ratio ${r.ratio.toFixed(2)}`);
  writeJson(out, r);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
