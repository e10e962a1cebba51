/**
 * Every settings control runs its change through this: nothing changes on
 * screen until the host has accepted it. `at` names the control, where the
 * outcome is shown. The promise settles once the outcome is shown, so a
 * control can stay busy until then.
 */
export type Run = (at: string, action: () => Promise<unknown>, apply: () => void, success?: string) => Promise<void>;
