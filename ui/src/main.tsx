import { render } from "preact";
import { AppRoot } from "../views/AppRoot";
import "./fonts.css";
import "./style.css";

const root = document.getElementById("root");
if (!root) {
  throw new Error("missing #root element in index.html");
}
render(<AppRoot />, root);
