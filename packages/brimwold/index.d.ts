/** Toggle state of the three lock keys, as the calling thread sees it. */
export interface LockKeyState {
  capital: boolean;
  numlock: boolean;
  scroll: boolean;
}

/** The module's version string, "1.0.2". */
export function version(): string;
/** The module's copyright notice. */
export function copyright(): string;
/** Reads Caps Lock, Num Lock and Scroll Lock; a new object on every call. */
export function getState(): LockKeyState;
