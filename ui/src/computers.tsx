import { useEffect, useState } from "preact/hooks";
import { syncStatus, type Devices } from "./api";
import { Segmented } from "./SettingsControls";

const STORAGE_KEY = "hourloom.devices";

/** The other computers' count (0 without a sync folder) and the chosen switch position, kept across views. */
export function useDevices(): { others: number; devices: Devices; setDevices: (d: Devices) => void } {
  const [others, setOthers] = useState(0);
  const [devices, setChoice] = useState<Devices>(() =>
    localStorage.getItem(STORAGE_KEY) === "all" ? "all" : "this",
  );
  useEffect(() => {
    syncStatus().then(
      (status) => setOthers(status.folder ? status.computers.filter((c) => !c.hidden && c.readAt > 0).length : 0),
      () => setOthers(0),
    );
  }, []);
  const setDevices = (d: Devices) => {
    localStorage.setItem(STORAGE_KEY, d);
    setChoice(d);
  };
  // Without other computers the switch is gone and the views show this computer.
  return { others, devices: others > 0 ? devices : "this", setDevices };
}

const CHOICES: { value: Devices; label: string }[] = [
  { value: "this", label: "This computer" },
  { value: "all", label: "All computers" },
];

export function DevicesSwitch(props: { others: number; devices: Devices; onChoose: (d: Devices) => void }) {
  if (props.others === 0) return null;
  return <Segmented label="Computers" options={CHOICES} value={props.devices} onChoose={props.onChoose} />;
}
