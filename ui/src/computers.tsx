import { useEffect, useState } from "preact/hooks";
import { syncStatus, type Devices, type SyncStatus } from "./api";
import { Segmented } from "./SettingsControls";

const STORAGE_KEY = "hourloom.devices";

/** The other computers whose time "All computers" adds: read at least once and not forgotten. */
export function countedComputers(status: SyncStatus): SyncStatus["computers"] {
  if (!status.folder) return [];
  return status.computers.filter((c) => !c.hidden && c.readAt > 0);
}

/**
 * The other computers' count (0 without a sync folder), the chosen switch
 * position, kept across views, and the names "All computers" counts, this
 * computer's first.
 */
export function useComputers(): {
  others: number;
  devices: Devices;
  setDevices: (d: Devices) => void;
  computers: readonly string[];
} {
  const [computers, setComputers] = useState<readonly string[]>([]);
  const [devices, setChoice] = useState<Devices>(() =>
    localStorage.getItem(STORAGE_KEY) === "all" ? "all" : "this",
  );
  // An unchanged list must not draw the view again: a date field being typed
  // in would be put back to the day it shows.
  const keep = (next: readonly string[]) =>
    setComputers((now) => (now.length === next.length && now.every((n, i) => n === next[i]) ? now : next));
  useEffect(() => {
    syncStatus().then(
      (status) => {
        const others = countedComputers(status);
        keep(others.length > 0 ? [status.name, ...others.map((c) => c.name)] : []);
      },
      () => keep([]),
    );
  }, []);
  const setDevices = (d: Devices) => {
    localStorage.setItem(STORAGE_KEY, d);
    setChoice(d);
  };
  const others = Math.max(0, computers.length - 1);
  // Without other computers the switch is gone and the views show this computer.
  return { others, devices: others > 0 ? devices : "this", setDevices, computers };
}

const CHOICES: { value: Devices; label: string }[] = [
  { value: "this", label: "This computer" },
  { value: "all", label: "All computers" },
];

export function ComputersSwitch(props: { others: number; devices: Devices; onChoose: (d: Devices) => void }) {
  if (props.others === 0) return null;
  return <Segmented label="Computers" options={CHOICES} value={props.devices} onChoose={props.onChoose} />;
}
