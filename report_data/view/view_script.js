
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
