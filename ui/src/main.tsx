import { render } from "preact";
import { bridge } from "./bridge";

// The theme the host handed over is applied by public/theme.js in the page's
// head, before the first paint; this module may come a frame or more later.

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
