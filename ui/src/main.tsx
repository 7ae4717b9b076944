import { render } from "preact";
import { App } from "../views/App";
import "./style.css";

const root = document.getElementById("app");
if (!root) {
  throw new Error("missing #app element in index.html");
}
render(<App />, root);
