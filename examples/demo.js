'use strict';
// Shows both modules at work. Run with scripts/demo: under Wine the audio
// devices are simulated by the test-only Core Audio stand-in, and the keys
// are pressed by the test-only key-press fixture.
const path = require('node:path');
const root = path.resolve(__dirname, '..');
const kestrune = require(path.join(root, 'packages', 'node-kestrune'));
const brimwold = require(path.join(root, 'packages', 'brimwold'));

const load = (file) => {
  const mod = { exports: {} };
  process.dlopen(mod, file);
  return mod.exports;
};
const audio = load(path.join(root, 'build', 'test-native', 'standin-audio.dll'));
const keys = load(path.join(root, 'build', 'test-native', 'keys.node'));
const VK_VOLUME_MUTE = 0xad;
const VK_VOLUME_UP = 0xaf;
const WM_QUIT = 0x12;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  console.log(`kestrune ${kestrune.version()}  ${kestrune.copyright()}`);
  console.log(`brimwold ${brimwold.version()}  ${brimwold.copyright()}`);
  console.log('lock keys:', brimwold.getState());

  // Two simulated playback endpoints, the speakers the default.
  audio.reset();
  audio.addEndpoint({ id: '{0.0.0.00000000}.{speakers}', name: 'Speakers', level: 0.3 });
  audio.addEndpoint({ id: '{0.0.0.00000000}.{headphones}', name: 'Headphones', level: 0.8, mute: true });
  audio.setDefault('render', 'console', '{0.0.0.00000000}.{speakers}');

  console.log('\nplayback endpoints:', kestrune.getDevices());
  console.log(`volume ${kestrune.getVolume()}%, muted: ${kestrune.getMute()}`);
  console.log('setVolume(45) ->', kestrune.setVolume(45), ' getVolume() ->', kestrune.getVolume());
  console.log('setMute(true) ->', kestrune.setMute(true), ' getMute() ->', kestrune.getMute());
  try {
    kestrune.setVolume(150);
  } catch (e) {
    console.log(`setVolume(150) throws ${e.name}: ${e.message}`);
  }

  const headphones = kestrune.getDevices().find((d) => d.name === 'Headphones');
  console.log(`\nsetDefaultDevice(${JSON.stringify(headphones.id)}) ->`, kestrune.setDefaultDevice(headphones.id));
  console.log('playback endpoints:', kestrune.getDevices());
  console.log(`volume ${kestrune.getVolume()}%, muted: ${kestrune.getMute()}`);
  kestrune.setMute(false);

  // The listener changes the volume itself and reports each new level.
  kestrune.setVolumeStep(5);
  const reports = [];
  const done = kestrune.startVolumeKeyListen((level) => {
    reports.push(level);
    console.log(`  key report: ${level === -1 ? 'muted' : `${level}%`}`);
  });
  console.log('\nlistening to the volume keys (step 5%); pressing volume up, volume up, mute, mute');
  const presses = [VK_VOLUME_UP, VK_VOLUME_UP, VK_VOLUME_MUTE, VK_VOLUME_MUTE];
  for (let i = 0; i < 50 && reports.length === 0; i++) {
    // The listener thread may still be taking its keys.
    await sleep(100);
    if (reports.length === 0) keys.press(presses[0]);
  }
  for (const vk of presses.slice(1)) {
    await sleep(100);
    keys.press(vk);
  }
  await sleep(300);
  console.log(`volume ${kestrune.getVolume()}%, muted: ${kestrune.getMute()}`);

  // Nothing in the modules stops a listener; the demo ends its thread.
  const listener = audio.log().map((e) => e.thread).find((t) => t !== audio.threadId());
  if (listener) keys.postThreadMessage(listener, WM_QUIT, 0);
  console.log('listener ended:', await done);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
