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
/** The module's copyright notice. */
export function copyright(): string;

/** Whether the default playback endpoint is muted; false when there is none. */
export function getMute(): boolean;
/**
 * Mutes or unmutes the default playback endpoint; returns the value asked for.
 * @throws {TypeError} "Not enough arguments", or "Invalid arguments" for a non-Boolean.
 */
export function setMute<T extends boolean>(mute: T): T;
/**
 * Sets the volume keys' step in percent, 0 to 10 (1 until set), for the whole process.
 * @throws {TypeError} "Not enough arguments", "Invalid arguments" for a non-Number,
 *   or "Argument should be: 0 - 10".
 */
export function setVolumeStep(percent: number): undefined;
/** The master volume of the default playback endpoint in whole percent, 0 to 100. */
export function getVolume(): number;
/**
 * Sets the master volume in percent, 0 to 100 (0 also mutes, any other level
 * unmutes); returns the percent set. A fractional Number is truncated.
 * @throws {TypeError} "Not enough arguments", "Invalid arguments" for a non-Number,
 *   or "Argument should be: 0 - 100".
 */
export function setVolume(percent: number): number;

/**
 * Takes over the volume-up, volume-down and mute keys for the whole system.
 * Each press changes the default endpoint's volume or mute state and calls
 * `callback` with the new level in percent, or -1 when the mute key has just
 * muted. The promise stays pending while the listener runs and resolves with
 * true when its thread ends; it rejects with an Error when the keys cannot be
 * taken ("RegisterHotKey VK_VOLUME_UP failed" or "RegisterHotKey VK_VOLUME_DOWN
 * failed") or its message loop fails ("code == -1 failed"). There is no way to
 * stop a listener; it lasts as long as its process or Worker.
 */
export function startVolumeKeyListen(callback: (level: number) => void): Promise<true>;

/** The active playback endpoints; the console role's default has isDefault. */
export function getDevices(): AudioDevice[];
/**
 * Makes the endpoint with this id the default of the console role; true on success.
 * @throws {TypeError} "A string was expected" for a non-string id.
 */
export function setDefaultDevice(id: string): boolean;
