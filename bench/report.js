'use strict';
// Formats the JSON of the Windows runs as one table and checks the targets.
// Runs in this machine's Node.js: node bench/report.js DIR [WINE-VERSION] [SECONDS]
// Exits 1 when a target is missed or a run left no result.
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const [dir = 'build/bench', wine = '', seconds = ''] = process.argv.slice(2);
const read = (name) => {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
  } catch {
    return null;
  }
};
const calls = { standin: read('calls-standin.json'), real: read('calls-real.json') };
const memory = { standin: read('memory-standin.json'), real: read('memory-real.json') };
const listener = read('listener.json');
const PLATFORMS = ['standin', 'real'];
const NAMES = { standin: 'the stand-in', real: "Wine's own audio stack" };

// Keys: a result of calls.js; "bare:NAME" the bare sequence timed beside
// NAME; "listener" and "listener:work" from listener.js (stand-in only).
const ROWS = [
  ['kestrune.version', 'kestrune `version()` (floor: a bare Node-API call)'],
  ['kestrune.copyright', 'kestrune `copyright()`'],
  ['getMute', '`getMute()`'],
  ['bare:getMute', 'its bare COM sequence (fixture)'],
  ['setMute', '`setMute(bool)`'],
  ['bare:setMute', 'its bare COM sequence (fixture)'],
  ['getVolume', '`getVolume()`'],
  ['bare:getVolume', 'its bare COM sequence (fixture)'],
  ['setVolume', '`setVolume(n)`'],
  ['bare:setVolume', 'its bare COM sequence (fixture)'],
  ['setVolumeStep', '`setVolumeStep(n)`'],
  ['getDevices', '`getDevices()`'],
  ['setDefaultDevice', '`setDefaultDevice(id)`'],
  ['getMute+kept', '`getMute()`, COM kept by `getDevices()`'],
  ['setMute+kept', '`setMute(bool)`, COM kept'],
  ['getVolume+kept', '`getVolume()`, COM kept'],
  ['setVolume+kept', '`setVolume(n)`, COM kept'],
  ['setDefaultDevice+kept', '`setDefaultDevice(id)`, COM kept'],
  ['listener', '`startVolumeKeyListen`: key press to callback'],
  ['listener:work', 'a press\'s endpoint work: 2 × `getVolume()` + `setVolume(n)`, COM kept'],
  ['brimwold.version', 'brimwold `version()`'],
  ['brimwold.copyright', 'brimwold `copyright()`'],
  ['getState', 'brimwold `getState()`'],
  ['spawn', 'spawnSync `cmd.exe /c exit 0` (per call)'],
];
const PAIRED = ['getMute', 'setMute', 'getVolume', 'setVolume'];

function timing(p, key) {
  if (key === 'listener') return p === 'standin' ? listener : null;
  if (key === 'listener:work') return p === 'standin' ? listener?.work : null;
  const [name, side] = key.startsWith('bare:') ? [key.slice(5), 'bare'] : [key, 'module'];
  const r = calls[p]?.results?.[name];
  return PAIRED.includes(name) ? r?.[side] : r;
}

function us(v) {
  if (v === undefined || v === null || Number.isNaN(v)) return '–';
  if (v < 10) return v.toFixed(2);
  if (v < 100) return v.toFixed(1);
  return Math.round(v).toLocaleString('en-US');
}
function rate(v) {
  if (!v) return '–';
  if (v >= 1e6) return `${(v / 1e6).toFixed(1)} M`;
  const digits = Math.max(0, Math.floor(Math.log10(v)) - 2);
  return (Math.round(v / 10 ** digits) * 10 ** digits).toLocaleString('en-US');
}
function kib(r) {
  if (!r) return '–';
  if (r.error) return 'error';
  const k = r.growth / 1024;
  return `${k >= 0 ? '+' : ''}${k.toFixed(0)} KiB`;
}

const lines = [];
const header = ['call', 'stand-in median µs', 'p99 µs', 'calls/s', 'Wine audio median µs', 'p99 µs', 'calls/s',
  'memory / 100k calls: stand-in', 'Wine audio'];
lines.push(`| ${header.join(' | ')} |`);
lines.push(`|${header.map((h, i) => (i === 0 ? '---' : '---:')).join('|')}|`);
for (const [key, label] of ROWS) {
  const cells = [label];
  for (const p of PLATFORMS) {
    const r = timing(p, key);
    cells.push(us(r?.medianUs), us(r?.p99Us), key.startsWith('listener') ? '–' : rate(r?.callsPerSec));
  }
  const noMemory = /[+:]/.test(key) || key === 'spawn' || key === 'listener';
  for (const p of PLATFORMS) cells.push(noMemory ? '' : kib(memory[p]?.results?.[key]));
  lines.push(`| ${cells.join(' | ')} |`);
}

const info = calls.standin ?? calls.real;
const today = new Date().toISOString().slice(0, 10);
console.log(`kestrune/brimwold benchmark, ${today}, ${os.cpus().length} cores` +
  `${wine ? `, ${wine}` : ''}${info ? `, Windows Node.js ${info.node} (${info.arch})` : ''}` +
  `${seconds ? `, took ${seconds} s` : ''}`);
console.log('');
console.log(lines.join('\n'));
console.log('');
console.log('Memory: private bytes before and after 100,000 calls, each function in a fresh host, COM kept by ' +
  'one getDevices() call and after a warm-up (Wine 8 reports PagefileUsage for PrivateUsage).');
if (listener) {
  console.log(`Listener: ${listener.reports} of ${listener.presses} presses reported, each ${listener.gapMs} ms after the last report, ` +
    `${listener.missed} missed, ${listener.unexpected} with an unexpected level; the endpoint work timed after ` +
    `each report.`);
}
const pairs = calls.standin?.results?.getMute ?? calls.real?.results?.getMute;
if (pairs) {
  console.log(`Volume functions: ${pairs.rounds} rounds of ${pairs.module.batch} module calls and ` +
    `${pairs.bare.batch} of the bare sequence, in turns, on a thread without COM.`);
}
for (const p of PLATFORMS) {
  const same = Object.entries(calls[p]?.sameCalls ?? {});
  if (same.length === 0) continue;
  const differ = same.filter(([, v]) => !v.same).map(([n]) => n);
  console.log(`On ${NAMES[p]}, ` + (differ.length ? `the bare sequences of ${differ.join(', ')} make other endpoint ` +
    'calls than the module.' : 'the bare sequences make the same endpoint calls as the module.'));
}
console.log('');

// Targets: PASS/FAIL lines.
let missed = 0;
const check = (ok, text) => {
  if (!ok) missed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${text}`);
};
const ms = (v) => `${(v / 1000).toFixed(2)} ms`;
const MAX_OVER_BARE = 1.1;
for (const p of PLATFORMS) {
  for (const name of PAIRED) {
    const r = calls[p]?.results?.[name];
    check(r?.ratio <= MAX_OVER_BARE, `${name} on ${NAMES[p]}: ` + (r ? `${r.ratio.toFixed(3)}× its bare COM sequence ` +
      `(median batch ${ms(r.module.batchMedianUs)} beside ${ms(r.bare.batchMedianUs)})` : 'not measured') +
      ` (target ≤ ${MAX_OVER_BARE.toFixed(2)}×)`);
  }
}
for (const p of PLATFORMS) {
  const rs = Object.entries(memory[p]?.results ?? {});
  const errors = rs.filter(([, r]) => r.error).map(([n]) => n);
  const [worstName, worst] = rs.filter(([, r]) => !r.error).sort((a, b) => b[1].growth - a[1].growth)[0] ?? [];
  const ok = rs.length > 0 && errors.length === 0 && worst.growth < 1e6;
  check(ok, `memory on ${NAMES[p]}: ` + (rs.length === 0 ? 'not measured'
    : `largest growth ${kib(worst)} per 100,000 calls (${worstName})` +
      `${errors.length ? `, no result for ${errors.join(', ')}` : ''}`) + ' (target < 1 MB)');
}
const MAX_OVER_WORK = 2.5;
check(listener?.ratio <= MAX_OVER_WORK && listener.missed === 0,
  'key-to-callback median on the stand-in: ' + (listener ? `${ms(listener.medianUs)}, ${listener.ratio.toFixed(2)}× ` +
    `the press's own endpoint work (${ms(listener.work.medianUs)})` : 'not measured') +
  `${listener?.missed ? `, ${listener.missed} presses missed` : ''} (target ≤ ${MAX_OVER_WORK}×, none missed)`);
process.exit(missed > 0 ? 1 : 0);
