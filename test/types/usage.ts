// Every export used as documented; must type-check under --strict.
import * as kestrune from 'kestrune';
import { AudioDevice, getDevices, setDefaultDevice } from 'kestrune';
import brimwold = require('brimwold');
import type { LockKeyState } from 'brimwold';

const kVersion: string = kestrune.version();
const kCopyright: string = kestrune.copyright();
const muted: boolean = kestrune.getMute();
const asked: true = kestrune.setMute(true);
const flag: boolean = kestrune.setMute(muted);
const stepResult: undefined = kestrune.setVolumeStep(5);
const volume: number = kestrune.getVolume();
const set: number = kestrune.setVolume(40);

const devices: AudioDevice[] = getDevices();
for (const d of devices) {
  const id: string = d.id;
  const name: string = d.name;
  const isDefault: true | undefined = d.isDefault;
  if (d.isDefault) setDefaultDevice(id + name);
}
const switched: boolean = setDefaultDevice(devices[0]?.id ?? '');

const listening: Promise<true> = kestrune.startVolumeKeyListen((level: number) => {
  const muteReport: boolean = level === -1;
  void muteReport;
});
listening.then((ended: true) => ended, (err: unknown) => err);
kestrune.startVolumeKeyListen(() => {});

const bVersion: string = brimwold.version();
const bCopyright: string = brimwold.copyright();
const state: LockKeyState = brimwold.getState();
const { capital, numlock, scroll }: { capital: boolean; numlock: boolean; scroll: boolean } = state;

export const used = [kVersion, kCopyright, asked, flag, stepResult, volume, set, switched,
  bVersion, bCopyright, capital, numlock, scroll];
