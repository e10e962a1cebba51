import { bridge, type Platform } from "./bridge";

// The few texts that name the operating system. The Windows texts are the
// product's own; Linux gets the plain equivalents.
const WORDS: Record<Platform, { autostart: string; thisDevice: string }> = {
  windows: { autostart: "Start with Windows", thisDevice: "this PC" },
  linux: { autostart: "Start at login", thisDevice: "this computer" },
};

export function platformWords(platform: Platform = bridge().platform) {
  return WORDS[platform];
}
