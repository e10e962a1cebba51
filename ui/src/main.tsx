import { render } from "preact";
import { bridge } from "./bridge";
import { applyTheme } from "./format";

// The page starts dark; a host that knows the stored theme says so, and the
// first paint is then in the user's theme instead of dark until settings arrive.
const theme = bridge().theme;
if (theme !== undefined) applyTheme(theme);

// Each window loads only the code of its own view; nothing is drawn meanwhile.
async function start() {
  const root = document.getElementById("root")!;
  if (bridge().label === "widget") {
    document.documentElement.classList.add("widget");
    const { Widget } = await import("./Widget");
    render(<Widget />, root);
  } else {
    const { App } = await import("./App");
    render(<App />, root);
  }
}

void start();
