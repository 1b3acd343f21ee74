"use strict";
document.getElementById("status").textContent = "Tavro " + (window.__TAVRO__ ? "host" : "demo");
