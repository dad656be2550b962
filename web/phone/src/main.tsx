// The phone page's start: the tokens, its own style and the root view in #root.
import { createRoot } from "react-dom/client";
import "../../src/tokens/tokens.css";
import "./phone.css";
import { loadWholeCatalog } from "../../src/i18n";
import { App } from "./App";

const root = document.getElementById("root");
if (!root) throw new Error("mobile.html has no #root");
// The page shows texts of many areas at once; without them it shows their keys rather than nothing.
const show = () => createRoot(root).render(<App />);
void loadWholeCatalog().then(show, show);
