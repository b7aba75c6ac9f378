const invoke = window.__WEBHOST__ ? window.__WEBHOST__.core.invoke : () => Promise.reject("no bridge");

let greetInputEl;
let greetMsgEl;

async function greet() {
  // The application serves no "greet" command: the answer is the refusal.
  try {
    greetMsgEl.textContent = await invoke("greet", { name: greetInputEl.value });
  } catch (e) {
    greetMsgEl.textContent = String(e);
  }
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});
