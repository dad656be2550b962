// The phone page's start: the tokens, its own style and the root view in #root.
import { createRoot } from "react-dom/client";
import "../../src/tokens/tokens.css";
import "./phone.css";
import { App } from "./App";

const root = document.getElementById("root");
if (!root) throw new Error("mobile.html has no #root");
createRoot(root).render(<App />);
