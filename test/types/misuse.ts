// Wrong uses: each line after a marker must be a type error, or tsc fails.
import * as kestrune from 'kestrune';
import * as brimwold from 'brimwold';

// @ts-expect-error the percent is a number
kestrune.setVolume('40');
// @ts-expect-error the percent is required
kestrune.setVolume();
// @ts-expect-error the step is a number
kestrune.setVolumeStep('5');
// @ts-expect-error setVolumeStep returns nothing
const step: number = kestrune.setVolumeStep(5);
// @ts-expect-error mute is a Boolean
kestrune.setMute(1);
// @ts-expect-error setMute returns the value asked for
const notAsked: false = kestrune.setMute(true);
// @ts-expect-error getMute is a Boolean
const muteCount: number = kestrune.getMute();
// @ts-expect-error getVolume is a number
const volumeText: string = kestrune.getVolume();
// @ts-expect-error isDefault is only ever true
kestrune.getDevices()[0].isDefault = false;
// @ts-expect-error isDefault may be absent
const alwaysDefault: true = kestrune.getDevices()[0].isDefault;
// @ts-expect-error id is a string
const numericId: number = kestrune.getDevices()[0].id;
// @ts-expect-error no such property
kestrune.getDevices()[0].flow;
// @ts-expect-error the id is a string
kestrune.setDefaultDevice(3);
// @ts-expect-error the callback gets a number
kestrune.startVolumeKeyListen((level: string) => level);
// @ts-expect-error the callback gets one argument
kestrune.startVolumeKeyListen((level: number, extra: number) => level + extra);
// @ts-expect-error a callback is required
kestrune.startVolumeKeyListen();
// @ts-expect-error the promise resolves with true
const ended: Promise<false> = kestrune.startVolumeKeyListen(() => {});
// @ts-expect-error no per-application volume
kestrune.getAppVolume();

// @ts-expect-error the lock states are Booleans
const capsCount = brimwold.getState().capital as number;
// @ts-expect-error the lock states are Booleans
const numText: string = brimwold.getState().numlock;
// @ts-expect-error no such lock key
brimwold.getState().insert;
// @ts-expect-error version is a string
const versionNumber: number = brimwold.version();

export const unused = [step, notAsked, muteCount, volumeText, alwaysDefault, numericId, ended,
  capsCount, numText, versionNumber];
