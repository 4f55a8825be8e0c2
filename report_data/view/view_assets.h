// The view's own style sheet and script. Both are the program's, never a report's: the page's
// Content-Security-Policy admits exactly these two, by their hashes.
#pragma once

#include <string_view>

// A Content-Security-Policy hash covers the exact text of the element, so the page has to carry
// this string unchanged, leading newline included. Class names are shared with the C++ that writes
// the elements: "tick-beyond" and "k-beyond" come from section_timeline.cpp, and a rename on one
// side silently loses the style. The m-none fill needs a pattern with the id hatch in the page.
// [hidden] needs !important because grid rows set their own display, which would otherwise keep
// filtered rows visible. Print undoes what suits a screen: the height limit of .scroll, sticky
// heads and the deferred layout of chunks.
inline constexpr std::string_view kViewStyle = R"css(
:root { color-scheme: light; --ink: #1a1a1a; --muted: #555; --line: #c8c8c8; --band: #f3f4f6;
  --accent: #0b5cad; --new: #fff3c4; --bad: #a4161a; --good: #1b6e20; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans",
  "Liberation Sans", Arial, sans-serif; color: var(--ink); background: #fff; }
header, main { max-width: 1060px; margin: 0 auto; padding: 0 16px; }
header { padding-top: 18px; }
h1 { font-size: 1.5rem; margin: 0 0 4px; }
h2 { font-size: 1.2rem; margin: 28px 0 8px; border-bottom: 2px solid var(--line); padding-bottom: 4px; }
h3 { font-size: 1rem; margin: 16px 0 6px; }
p { margin: 6px 0; }
nav ul { list-style: none; padding: 0; margin: 8px 0 0; display: flex; flex-wrap: wrap; gap: 4px 14px; }
a { color: var(--accent); }
.muted, figcaption, .note { color: var(--muted); }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 8px 0; }
dl.facts dt { font-weight: 600; }
dl.facts dd { margin: 0; }
.outcome { padding: 8px 12px; border-left: 6px solid var(--line); background: var(--band); }
.outcome.complete { border-left-color: var(--good); }
.outcome.failed { border-left-color: var(--bad); }
.outcome strong { font-weight: 700; }
table { border-collapse: collapse; width: 100%; margin: 8px 0; font-variant-numeric: tabular-nums; }
th, td { border-bottom: 1px solid var(--line); padding: 3px 8px; text-align: left; vertical-align: top; }
#audit table { font-size: 13px; }
#audit th, #audit td { padding: 2px 6px; }
thead th { background: var(--band); position: sticky; top: 0; }
td.number, th.number { text-align: right; }
td.text, .mono, pre { font-family: ui-monospace, "Cascadia Mono", "DejaVu Sans Mono", Consolas, "Liberation Mono", monospace; }
td.text { white-space: pre; }
td.date, td.time { white-space: nowrap; }
tr.new td { background: var(--new); }
.badge { display: inline-block; font-size: 0.75rem; font-weight: 700; padding: 0 5px; border: 1px solid #8a6d00;
  border-radius: 3px; color: #5c4900; background: var(--new); margin-left: 4px; }
.badge.flag { border-color: var(--bad); color: #7a1014; background: #fdecec; }
ul.findings { margin: 8px 0; padding-left: 1.4em; }
ul.findings li { margin: 3px 0; }
#health .outcome { margin: 8px 0; }
th button, [role="columnheader"] button { font: inherit; font-weight: 700; background: none; border: 0;
  padding: 0; cursor: pointer; color: inherit; text-align: inherit; }
th button::after, [role="columnheader"] button::after { content: " \2195"; color: var(--muted); }
[aria-sort="ascending"] button::after { content: " \2191"; color: var(--ink); }
[aria-sort="descending"] button::after { content: " \2193"; color: var(--ink); }
[hidden] { display: none !important; }
.grid { font-size: 14px; font-variant-numeric: tabular-nums; }
.grid [role="row"] { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 1.2fr)
  minmax(0, 1.7fr) minmax(0, 1.4fr) minmax(0, 1.1fr) minmax(0, 0.8fr) minmax(0, 0.8fr) minmax(0, 2.2fr);
  border-bottom: 1px solid var(--line); }
.grid [role="cell"], .grid [role="columnheader"] { padding: 3px 8px; }
.grid [role="cell"] { overflow-wrap: anywhere; }
.grid .head { position: sticky; top: 0; z-index: 1; background: var(--band); font-weight: 700; }
.grid .number { text-align: right; }
.grid .chunk { content-visibility: auto; contain-intrinsic-size: auto 6000px; }
.controls { display: flex; flex-wrap: wrap; gap: 8px 18px; align-items: end; margin: 8px 0;
  padding: 8px; background: var(--band); }
.controls fieldset { border: 0; margin: 0; padding: 0; display: flex; gap: 10px; }
.controls legend { float: left; margin-right: 8px; font-weight: 600; }
.controls label { white-space: nowrap; }
.controls input[type="search"] { width: 18em; }
.scroll { max-height: 32em; overflow: auto; border: 1px solid var(--line); }
.scroll table { margin: 0; }
figure { margin: 10px 0; }
svg { max-width: 100%; height: auto; display: block; }
svg text { font: 11px system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", Arial, sans-serif; fill: var(--ink); }
svg .axis { stroke: var(--muted); stroke-width: 1; fill: none; }
svg .grid { stroke: #e2e2e2; stroke-width: 1; fill: none; }
svg .lane { fill: var(--band); }
svg .tick { stroke: var(--accent); stroke-width: 1.2; fill: none; }
svg .tick-new { fill: #c98d00; stroke: #5c4900; stroke-width: 0.6; }
svg .tick-beyond { stroke: var(--bad); stroke-width: 1.2; stroke-dasharray: 3 2; fill: none; }
svg .break { stroke: var(--ink); stroke-width: 1.5; fill: none; }
svg .bar { fill: #7aa7d6; }
svg .series { stroke: var(--bad); stroke-width: 1.5; fill: none; }
svg .dot { fill: var(--bad); }
svg .m-none { fill: url(#hatch); }
svg .m-zero { fill: #ffffff; }
svg .m-ff { fill: #1a1a1a; }
svg .m-other { fill: #3d7cc9; }
svg .frame { fill: none; stroke: var(--muted); stroke-width: 1; }
.legend { display: flex; flex-wrap: wrap; gap: 4px 16px; margin: 4px 0; padding: 0; list-style: none; }
.legend li::before { content: ""; display: inline-block; width: 1em; height: 1em; margin-right: 5px;
  vertical-align: -2px; border: 1px solid var(--muted); }
.legend .k-none::before { background: repeating-linear-gradient(45deg, #d8d8d8 0 2px, #fff 2px 4px); }
.legend .k-zero::before { background: #fff; }
.legend .k-ff::before { background: #1a1a1a; }
.legend .k-other::before { background: #3d7cc9; }
.legend .k-tick::before { background: var(--accent); width: 2px; }
.legend .k-new::before { background: #c98d00; clip-path: polygon(50% 0, 100% 100%, 0 100%); border: 0; }
.legend .k-bar::before { background: #7aa7d6; }
.legend .k-beyond::before { background: repeating-linear-gradient(180deg, var(--bad) 0 3px, #fff 3px 5px); width: 2px; }
.legend .k-series::before { background: var(--bad); height: 3px; vertical-align: 3px; }
details { margin: 6px 0; border: 1px solid var(--line); }
details > summary { cursor: pointer; padding: 4px 8px; background: var(--band); }
pre { margin: 0; padding: 6px 8px; overflow-x: auto; font-size: 13px; line-height: 1.35; }
.esc { color: var(--bad); }
@media print {
  @page { size: A4; margin: 14mm 12mm; }
  body { font-size: 10pt; }
  header, main { max-width: none; padding: 0; }
  nav, .controls { display: none !important; }
  .scroll { max-height: none; overflow: visible; border: 0; }
  thead th, .grid .head { position: static; }
  .grid .chunk { content-visibility: visible; }
  section { break-inside: auto; }
  figure, tr { break-inside: avoid; }
  tr.new td { background: none; }
  .badge, .badge.flag { border-color: #000; color: #000; background: none; }
}
)css";

// The rows array keeps its first order for good; sorting moves elements in the page alone. So
// texts[i] still belongs to rows[i], and equal keys fall back to the first order, reversed when
// descending. Each chunk is refilled to its first size, then apply runs again to hide chunks left
// without a visible row. Dates compare as text, so they must be written year first at fixed width.
// Number cells lose their commas: "1,234" sorts as 1234. A section with a table or grid must also
// hold .controls, a search field and .shown. The controls are revealed last, once they work.
inline constexpr std::string_view kViewScript = R"js(
(function () {
  "use strict";
  var slice = function (list) { return Array.prototype.slice.call(list); };
  // A table with its controls: the audit log of a report's page (a table), the reports of an
  // overview (rows of cells in chunks that are laid out as they come into view).
  function setUp(section) {
    if (!section) return null;
    var table = section.querySelector("table");
    var grid = section.querySelector("[role=table]");
    var groups, rows, heads, cellsOf;
    if (table && table.tBodies.length) {
      groups = [table.tBodies[0]];
      rows = slice(table.tBodies[0].rows);
      heads = slice(table.tHead.rows[0].cells);
      cellsOf = function (row) { return row.cells; };
    } else if (grid) {
      groups = slice(grid.querySelectorAll(".chunk"));
      rows = slice(grid.querySelectorAll(".chunk > [role=row]"));
      heads = slice(grid.querySelectorAll("[role=columnheader]"));
      cellsOf = function (row) { return row.children; };
    } else {
      return null;
    }
    var sizes = groups.map(function (group) { return group.children.length; });
    var texts = rows.map(function (row) { return row.textContent.toLowerCase(); });
    var controls = section.querySelector(".controls");
    var search = controls.querySelector("input[type=search]");
    var from = controls.querySelector("input[name=from]");
    var to = controls.querySelector("input[name=to]");
    var boxes = slice(controls.querySelectorAll("input[type=checkbox]"));
    var flag = controls.querySelector("select[name=flag]");
    var count = section.querySelector(".shown");
    var noun = section.getAttribute("data-noun") || "entries";
    function hasFlag(row) {
      if (!flag || !flag.value) return true;
      return (" " + (row.getAttribute("data-flags") || "") + " ").indexOf(" " + flag.value + " ") >= 0;
    }
    function inRange(row) {
      var date = row.getAttribute("data-date");
      return (!from || !from.value || date >= from.value) && (!to || !to.value || date <= to.value);
    }
    function apply() {
      var wanted = search.value.trim().toLowerCase();
      var directions = {};
      boxes.forEach(function (box) { directions[box.value] = box.checked; });
      var shown = 0;
      for (var i = 0; i < rows.length; i++) {
        var row = rows[i];
        var direction = row.getAttribute("data-direction");
        var keep = (!wanted || texts[i].indexOf(wanted) >= 0) &&
          (direction === null || directions[direction] === true) && inRange(row) && hasFlag(row);
        if (row.hidden === keep) row.hidden = !keep;
        if (keep) shown++;
      }
      groups.forEach(function (group) {
        var empty = !slice(group.children).some(function (row) { return !row.hidden; });
        if (group.hidden !== empty) group.hidden = empty;
      });
      count.textContent = shown === rows.length ? "Showing all " + rows.length + " " + noun + "." :
        "Showing " + shown + " of " + rows.length + " " + noun + ".";
    }
    function keyOf(cell) {
      var key = cell.getAttribute("data-key");
      if (key !== null) return Number(key);
      if (cell.classList.contains("number")) {
        var value = Number(cell.textContent.replace(/,/g, ""));
        return isNaN(value) ? -1 : value;
      }
      return cell.textContent.toLowerCase();
    }
    [search, from, to].forEach(function (input) { if (input) input.addEventListener("input", apply); });
    boxes.forEach(function (box) { box.addEventListener("change", apply); });
    if (flag) flag.addEventListener("change", apply);
    heads.forEach(function (head, column) {
      var button = head.querySelector("button");
      if (!button) return;
      button.addEventListener("click", function () {
        var ascending = head.getAttribute("aria-sort") !== "ascending";
        heads.forEach(function (other) { other.removeAttribute("aria-sort"); });
        head.setAttribute("aria-sort", ascending ? "ascending" : "descending");
        var keyed = rows.map(function (row, index) {
          return { row: row, index: index, key: keyOf(cellsOf(row)[column]) };
        });
        keyed.sort(function (a, b) {
          var order = a.key < b.key ? -1 : a.key > b.key ? 1 : a.index - b.index;
          return ascending ? order : -order;
        });
        // The rows in their new order, each group as many as before.
        var next = 0;
        groups.forEach(function (group, g) {
          var fragment = document.createDocumentFragment();
          for (var k = 0; k < sizes[g]; k++) fragment.appendChild(keyed[next++].row);
          group.appendChild(fragment);
        });
        apply();
      });
    });
    controls.hidden = false;
    apply();
    return { flag: flag, apply: apply };
  }
  var audit = setUp(document.getElementById("audit"));
  setUp(document.getElementById("reports"));
  // A finding's link in #health shows the rows it names.
  if (audit && audit.flag) {
    Array.prototype.slice.call(document.querySelectorAll("#health a[data-filter]"))
      .forEach(function (link) {
        link.addEventListener("click", function () {
          audit.flag.value = link.getAttribute("data-filter");
          audit.apply();
        });
      });
  }
})();
)js";
