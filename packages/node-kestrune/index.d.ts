/** An active playback endpoint of the machine. */
export interface AudioDevice {
  /** The endpoint id, as setDefaultDevice takes it. */
  id: string;
  /** The endpoint's friendly name; "" when it has none. */
  name: string;
  /** Present, and true, only on the default endpoint of the console role. */
  isDefault?: true;
}

/** The module's version string, "1.0.6". */
export function version(): string;
/** The module's fixed copyright notice. */
export function copyright(): string;

/** Whether the default playback endpoint is muted; false when there is none. */
export function getMute(): boolean;
/** Mutes or unmutes the default playback endpoint; returns the value asked for. */
export function setMute(mute: boolean): boolean;
/** Sets the volume-key step in percent, an integer from 0 to 10 (1 until set). */
export function setVolumeStep(percent: number): void;
/** The master volume of the default playback endpoint in percent, 0 to 100. */
export function getVolume(): number;
/** Sets the master volume in percent (0 to 100; 0 also mutes); returns the level set. */
export function setVolume(percent: number): number;

/**
 * Takes over the volume-up, volume-down and mute keys. Each press changes the
 * volume or mute state and reports the new level in percent, or -1 when the
 * mute key has just muted the endpoint. The promise stays pending while the
 * listener runs; it is rejected when the keys cannot be taken.
 */
export function startVolumeKeyListen(callback: (level: number) => void): Promise<true>;

/** The active playback endpoints, the console default marked with isDefault. */
export function getDevices(): AudioDevice[];
/** Makes the endpoint with this id the default of the console role; true on success. */
export function setDefaultDevice(id: string): boolean;
