/*
 * Writes the report as a stream of HTML pieces that pass through one string buffer to the output
 * file. The methods build a single document between them: tags opened by one call are closed by a
 * later one, so the order of calls decides whether the page is well formed. beginReferences fixes
 * the number of columns for the reference calls that follow it. The script written by finish finds
 * the table, the year data and the panel by the ids that earlier methods gave them.
 */
#include "render/report_page.h"

#include "render/markup_text.h"

namespace rankfreq::render {

namespace {

// The selectors depend on the ids and classes written below. In the peaks table the work's text is
// picked as third cell from the end, because a peak's first row has seven cells and its other rows
// three.
constexpr std::string_view kStyle = R"(<style>
body { font-family: sans-serif; margin: 1.5em auto; max-width: 72em; padding: 0 1em; color: #222; background: #fff; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
#counts th { text-align: left; font-weight: normal; }
#references { width: 100%; }
#references td:first-child { overflow-wrap: anywhere; }
th button { font: inherit; font-weight: bold; border: 0; background: none; padding: 0; cursor: pointer; }
th[aria-sort="ascending"] button::after { content: " \25B2"; }
th[aria-sort="descending"] button::after { content: " \25BC"; }
figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }
dt { font-weight: bold; margin-top: 0.6em; } dd { margin-left: 1.5em; }
#peaks td:nth-last-child(3), #year-panel td:first-child { overflow-wrap: anywhere; }
rect[tabindex] { cursor: pointer; }
rect[tabindex]:focus { outline: none; stroke: #000; stroke-width: 2; }
#year-panel { border: 1px solid #ccc; padding: 0.2em 1em 1em; margin-top: 0.5em; }
#year-panel h3 { font-size: 1em; }
</style>
)";

// Sorts the table of references by the clicked column: first click
// ascending, then alternating; ties keep the order the page was written in.
// Numbers compare as numbers, texts by code point after a-z -> A-Z (the
// order of their upper-cased UTF-8 bytes).
constexpr std::string_view kScript = R"(<script>
(function () {
  var table = document.getElementById("references");
  if (!table || !table.tHead || !table.tBodies.length) return;
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var heads = table.tHead.rows[0].cells;
  function upper(s) { return s.replace(/[a-z]+/g, function (m) { return m.toUpperCase(); }); }
  function compareText(a, b) {
    var i = 0, j = 0;
    while (i < a.length && j < b.length) {
      var x = a.codePointAt(i), y = b.codePointAt(j);
      if (x !== y) return x < y ? -1 : 1;
      i += x > 0xFFFF ? 2 : 1;
      j += y > 0xFFFF ? 2 : 1;
    }
    return i < a.length ? 1 : j < b.length ? -1 : 0;
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    var button = head.querySelector("button");
    if (!button) return;
    button.addEventListener("click", function () {
      var descending = head.getAttribute("aria-sort") === "ascending";
      var numeric = head.getAttribute("data-type") === "number";
      var keyed = rows.map(function (row, index) {
        var text = row.cells[column] ? row.cells[column].textContent : "";
        return { row: row, index: index, key: numeric ? Number(text) : upper(text) };
      });
      keyed.sort(function (a, b) {
        var c = numeric ? (a.key < b.key ? -1 : a.key > b.key ? 1 : 0) : compareText(a.key, b.key);
        if (descending) c = -c;
        return c !== 0 ? c : a.index - b.index;
      });
      var fragment = document.createDocumentFragment();
      keyed.forEach(function (k) { fragment.appendChild(k.row); });
      body.appendChild(fragment);
      Array.prototype.forEach.call(heads, function (h) { h.setAttribute("aria-sort", "none"); });
      head.setAttribute("aria-sort", descending ? "descending" : "ascending");
    });
  });
})();
(function () {
  var data = document.getElementById("year-works");
  var panel = document.getElementById("year-panel");
  if (!data || !panel) return;
  var years = JSON.parse(data.textContent);
  var heading = document.getElementById("year-panel-heading");
  var body = panel.querySelector("tbody");
  var shown = null;
  function close() { panel.hidden = true; shown = null; }
  function show(year) {
    if (shown === year) { close(); return; }
    var entry = years[year];
    heading.textContent = entry.heading;
    while (body.firstChild) body.removeChild(body.firstChild);
    entry.works.forEach(function (work) {
      var row = document.createElement("tr");
      work.forEach(function (value, column) {
        var cell = document.createElement("td");
        if (column > 0) cell.className = "n";
        cell.textContent = value;
        row.appendChild(cell);
      });
      body.appendChild(row);
    });
    panel.hidden = false;
    shown = year;
  }
  Array.prototype.forEach.call(document.querySelectorAll("rect[id^='bar-'][tabindex]"), function (bar) {
    var year = bar.id.slice(4);
    if (!Object.prototype.hasOwnProperty.call(years, year)) return;
    bar.addEventListener("click", function () { show(year); });
    bar.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        show(year);
      }
    });
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && shown !== null) close();
  });
})();
</script>
)";

std::string count(uint64_t n) { return std::to_string(n); }

}  // namespace

// Appends first and checks after, so the buffer can pass 65536 bytes by the length of one text,
// such as a large picture, and then goes out whole.
void ReportPage::write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= (1 << 16)) flushBuffer();
}

// Hands the bytes to the stream but neither flushes nor closes it; the class never closes out_.
void ReportPage::flushBuffer() {
  if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}

void ReportPage::begin(const ReportHeading& heading) {
  const std::string name = escapeMarkup(heading.tableName);
  std::string years;
  // Stays empty without a grid, and the sentence below then uses its other wording.
  if (heading.grid)
    years = std::to_string(heading.grid->first) + "\xE2\x80\x93" + std::to_string(heading.grid->second);
  // The charset stands ahead of the table name, so even a very long name cannot push it out of the
  // first 1024 bytes, where browsers look for it.
  write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Cited references of ");
  write(name);
  write("</title>\n");
  write(kStyle);
  write("</head>\n<body>\n<h1>Cited references of <span id=\"table-name\">");
  write(name);
  write("</span></h1>\n<p>Report of <time id=\"run-date\">" + escapeMarkup(heading.date) + "</time>; ");
  write(heading.grid ? "reference publication years " + years + "." : "no cited references in range.");
  write("</p>\n<table id=\"counts\">\n");
  // Writes the label as it is, which holds because the labels are plain literals without markup
  // characters.
  const auto line = [&](std::string_view label, uint64_t value) {
    write("<tr><th scope=\"row\">");
    write(label);
    write("</th><td class=\"n\">" + count(value) + "</td></tr>\n");
  };
  line("Records read", heading.recordsRead);
  line("Records without a year", heading.withoutYear);
  // Without citing years in the table this count and the distinct years below have no meaning, so
  // their rows are left out instead of showing zero.
  if (heading.haveCitingYears) line("Records without a citing year", heading.withoutCitingYear);
  line("References", heading.references);
  if (heading.haveCitingYears) line("Distinct citing years", heading.citingYears);
  write("</table>\n");
}

void ReportPage::figure(const ReportFigure& figure) {
  write("<h2>");
  write(escapeMarkup(figure.heading));
  write("</h2>\n<figure>\n");
  // Goes in unescaped because it is markup already; the caller must supply finished SVG, with the
  // outside texts in it escaped.
  write(figure.svg);
  // The panel starts hidden and empty, and the script fills it. Its three headings match the order
  // of values that yearWorks writes for a work. The ids are fixed, so one figure per page should
  // ask for the panel.
  if (figure.yearPanel)
    write("<div id=\"year-panel\" hidden>\n<h3 id=\"year-panel-heading\"></h3>\n<table id=\"year-panel-works\">\n"
          "<thead><tr><th scope=\"col\">CR</th><th scope=\"col\">N_CR</th><th scope=\"col\">PERC_YR</th></tr></thead>\n"
          "<tbody></tbody>\n</table>\n</div>\n");
  // Both ways out close the figure element, so a change to the closing tags has to be made twice.
  if (!figure.dataNote.empty()) {
    write("<figcaption>" + escapeMarkup(figure.dataNote) + "</figcaption>\n</figure>\n");
    return;
  }
  // The file name is used inside a quoted attribute and again as visible text; escapeMarkup serves
  // both places.
  write("<figcaption><a download=\"");
  write(escapeMarkup(figure.fileName));
  write("\" href=\"data:text/csv;charset=utf-8;base64,");
  // Needs no escaping, since the base64 alphabet has no quote, ampersand or angle bracket. It does
  // add a third to the size: 300 bytes become 400 characters in the page.
  write(base64(figure.csv));
  write("\">The data of this picture (CSV, ");
  write(escapeMarkup(figure.fileName));
  write(")</a></figcaption>\n</figure>\n");
}

void ReportPage::peaks(const ReportPeaks& peaks) {
  write("<h2>Peaks and the works behind them</h2>\n");
  if (peaks.peaks.empty()) {
    write("<p>No peak in these years.</p>\n");
  } else {
    // Three wordings come from two numbers: 1 of 1 reads "All 1 peak", 12 of 12 "All 12 peaks",
    // and 10 of 25 "The first 10 of 25 peaks".
    write("<p>" +
          (peaks.peaks.size() == peaks.all ? "All " + count(peaks.all) + (peaks.all == 1 ? " peak" : " peaks")
                                           : "The first " + count(peaks.peaks.size()) + " of " + count(peaks.all) +
                                                 " peaks") +
          " of the spectrum (years whose deviation lies above both neighbours), the highest first, each with its " +
          count(peaks.works) + " most cited works at most. A click on a bar of the chart shows any year's works.</p>\n");
    write("<table id=\"peaks\">\n<thead><tr>");
    // The braced list needs one element type for the loop, hence the explicit views around the
    // literals and the string. The median column's name comes from the caller, so the names are
    // escaped.
    for (const std::string_view name : {std::string_view("Peak"), std::string_view("Year"), std::string_view("NCR"),
                                        std::string_view(peaks.medianColumn), std::string_view("CR"),
                                        std::string_view("N_CR"), std::string_view("PERC_YR")}) {
      write("<th scope=\"col\">");
      write(escapeMarkup(name));
      write("</th>");
    }
    write("</tr></thead>\n<tbody>\n");
    // Declared outside the loops so that its storage can be reused from row to row.
    std::string line;
    for (const ReportPeak& peak : peaks.peaks) {
      // The rows come from the works, so a peak with an empty list of works adds no row.
      for (size_t i = 0; i < peak.works.size(); ++i) {
        line = "<tr>";
        // The peak's own four cells are written once and stretched over the rows of its works.
        // With three works the first row has 4 + 3 cells under a rowspan of 3 and the next two
        // have 3 each; writing the four again would push the works out of their columns.
        if (i == 0) {
          const std::string span = count(peak.works.size());
          // Loops over addresses because a braced list of strings would copy all four.
          for (const std::string* value : {&peak.rank, &peak.year, &peak.ncr, &peak.deviation}) {
            line += "<td class=\"n\" rowspan=\"" + span + "\">";
            appendEscaped(line, *value);
            line += "</td>";
          }
        }
        const ReportWork& work = peak.works[i];
        line += "<td>";
        appendEscaped(line, work.text);
        line += "</td><td class=\"n\">";
        appendEscaped(line, work.ncr);
        line += "</td><td class=\"n\">";
        appendEscaped(line, work.share);
        line += "</td></tr>\n";
        write(line);
      }
    }
    write("</tbody>\n</table>\n");
  }
  // Written whether or not there are peaks, so the link is on the page in both cases.
  write("<p><a download=\"peaks.csv\" href=\"data:text/csv;charset=utf-8;base64,");
  write(base64(peaks.csv));
  write("\">The peaks and their works (CSV, peaks.csv)</a></p>\n");
}

// The type keeps browsers from running the block as code; the panel's script reads its text with
// JSON.parse. Years are the keys: a bar with the id bar-1991 looks up "1991", and a bar whose year
// is absent here gets no click or key handler.
void ReportPage::yearWorks(const std::vector<ReportYearWorks>& years) {
  write("<script type=\"application/json\" id=\"year-works\">{");
  std::string text;
  for (size_t y = 0; y < years.size(); ++y) {
    const ReportYearWorks& year = years[y];
    text.clear();
    // The comma goes before each entry but the first, as JSON allows none after the last. An empty
    // list of years leaves a valid empty object.
    if (y > 0) text += ",\n";
    text += '"' + std::to_string(year.year) + "\":{\"heading\":";
    appendJsonString(text, year.heading);
    text += ",\"works\":[";
    for (size_t w = 0; w < year.works.size(); ++w) {
      if (w > 0) text += ',';
      text += '[';
      // A work is an array of three strings in the order of the panel's columns. Numbers stay
      // strings so that they show exactly as printed, and the script right-aligns whatever follows
      // the first value.
      appendJsonString(text, year.works[w].text);
      text += ',';
      appendJsonString(text, year.works[w].ncr);
      text += ',';
      appendJsonString(text, year.works[w].share);
      text += ']';
    }
    text += "]}";
    write(text);
  }
  write("}</script>\n");
}

void ReportPage::beginReferences(uint64_t shown, uint64_t references, bool citingYears) {
  // Kept for the rows: reference has to write as many cells as the head has columns, eight or
  // five.
  citingYears_ = citingYears;
  write("<h2>Most cited references</h2>\n<p>");
  // Both numbers are only printed; nothing here checks that as many rows follow.
  write(shown == references ? "All " + count(references) + " references in range"
                            : "The first " + count(shown) + " of " + count(references) + " references in range");
  write(", by N_CR (most cited first), then RPY, then text. A click on a column heading sorts by it.</p>\n");
  write("<table id=\"references\">\n<thead><tr>");
  struct Column {
    std::string_view name;
    bool numeric;
  };
  // The flag becomes the data-type attribute, by which the script chooses between comparing
  // numbers and comparing texts. The order must match the order of cells in reference.
  const Column columns[] = {{"CR", false},      {"RPY", true},     {"N_CR", true},   {"PERC_YR", true},
                            {"PERC_ALL", true}, {"N_PYEARS", true}, {"SEQUENCE", false}, {"TYPE", false}};
  // The three citing year columns stand last, so dropping them is a matter of stopping early. From
  // here on this name hides the helper function count.
  const size_t count = citingYears ? 8 : 5;
  for (size_t i = 0; i < count; ++i) {
    // The script reads aria-sort to choose the direction: only "ascending" turns into descending,
    // so the first click on a column sorts it ascending.
    write("<th scope=\"col\" aria-sort=\"none\" data-type=\"");
    write(columns[i].numeric ? "number" : "text");
    // The script attaches its click handler to this button, which can also be reached and pressed
    // from the keyboard; a heading without one is skipped.
    write("\"><button type=\"button\">");
    write(columns[i].name);
    write("</button></th>");
  }
  write("</tr></thead>\n<tbody>\n");
}

// The row's views need to live only for this call, since their text is copied into the line and
// then into the buffer.
void ReportPage::reference(const ReportReference& row) {
  std::string line = "<tr><td>";
  appendEscaped(line, row.text);
  // Closes the cell before it and opens its own. That is why the line starts with an open cell for
  // the text and the last cell is closed after all calls.
  const auto cell = [&](std::string_view value, bool numeric) {
    line += numeric ? "</td><td class=\"n\">" : "</td><td>";
    appendEscaped(line, value);
  };
  cell(row.rpy, true);
  cell(row.ncr, true);
  cell(row.percYr, true);
  cell(row.percAll, true);
  // Uses the choice made in beginReferences, so the nPyears, sequence and type of a row are
  // ignored when the head has no columns for them.
  if (citingYears_) {
    cell(row.nPyears, true);
    cell(row.sequence, false);
    cell(row.type, false);
  }
  line += "</td></tr>\n";
  write(line);
}

// Must come before finish, or the explanations would be written inside the table body.
void ReportPage::endReferences() { write("</tbody>\n</table>\n"); }

// Takes citingYears afresh instead of using the stored value, so the caller has to pass the same
// choice as to beginReferences, or the explanations will not fit the columns.
void ReportPage::finish(bool citingYears, int median) {
  const std::string n = std::to_string(median);
  write("<h2>What the measures mean</h2>\n<dl>\n");
  // Writes name and text unescaped; a new entry must not contain a bare angle bracket or
  // ampersand.
  const auto term = [&](std::string_view name, std::string_view text) {
    write("<dt>");
    write(name);
    write("</dt>\n<dd>");
    write(text);
    write("</dd>\n");
  };
  term("NCR", "The number of cited references published in a year: every citation counts, so a work cited "
              "ten times adds ten.");
  // Written without the helper because the number goes into both the name and the text: a median
  // of 5 gives Median-5 and "the 5 years around it".
  write("<dt>Median-" + n + "</dt>\n<dd>How far a year's NCR lies above (or below) the median NCR of the " + n +
        " years around it, the year itself in the middle; years outside the range count as zero. The peaks of "
        "this curve are the years whose works the field cites far more than those of their neighbours: "
        "candidates for its historical roots.</dd>\n");
  term("AVG", "NCR divided by the number of distinct works published in that year: how often, on average, one "
              "work of that year is cited.");
  if (citingYears)
    term("Multi-RPYS map", "One row per citing year, each the spectrum of the references cited in that year. A "
                           "cell's colour is the rank of its deviation from the running median among the cells of "
                           "its row: the darker, the higher. A dark column running down many rows is a publication "
                           "year that the field keeps coming back to.");
  term("N_CR", "How often the reference is cited: the number of records that hold it.");
  term("PERC_YR", "The reference's share of all citations of references published in the same year, in percent.");
  term("PERC_ALL", "The reference's share of all citations of references in range, in percent.");
  if (citingYears) {
    term("N_PYEARS", "In how many citing years the reference is cited, counted from its publication year (or the "
                     "first citing year, when later) to the last citing year.");
    term("SEQUENCE", "One sign per citing year from that first year to the last: + where the reference is cited "
                     "clearly more than expected from its total and that year's citations of its publication year, "
                     "- where clearly less, 0 otherwise.");
    term("TYPE", "Labels read from that sequence. Sleeping beauty: cited little in its first years, clearly more "
                 "later. Constant performer: cited as expected or more in most years, and cited in most years. Hot "
                 "paper: cited clearly more than expected in its first years. Life cycle: a rise after the first "
                 "years and a fall in the last ones.");
  }
  write("</dl>\n");
  // Comes after all content because it looks up its elements as soon as it runs. Each of its two
  // parts stops quietly when its table, data or panel is missing, so a page without a year panel
  // still sorts. Sorting starts from the rows in their written order each time, which is what
  // keeps ties in that order after several clicks.
  write(kScript);
  write("</body>\n</html>\n");
  // The class has no destructor that writes, so what is left in the buffer, up to 65535 bytes,
  // reaches the file only through this call.
  flushBuffer();
}

}  // namespace rankfreq::render
