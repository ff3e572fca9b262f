/*
 * Runs one price list import from file bytes to a result. The column choices are the supplier's
 * remembered mapping overlaid with the request's own; read_laid_out reads the file with them,
 * records the first title row and its targets in the layout, and passes mapped titles and rows to
 * callbacks. import_price_list gives CatalogueStore::import_rows a feed that reads and checks on a
 * reader thread and applies rows on the calling thread through a HandoverQueue. It then puts
 * file-wide notices ahead of the row problems and, when something was written, saves the choices
 * for the supplier. price_list_layout does the reading alone, and import_report renders a summary
 * as command-line text.
 */
#include "import/importer.h"

#include "common/handover_queue.h"
#include "common/messages.h"
#include "import/first_rows.h"
#include "import/import_checks.h"
#include "import/price_list.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace vellora::service {

namespace {

// These match the titles the checks read as prices; fields under any other title never count as a
// price change.
constexpr std::string_view guide_prices[] = {"人民币", "欧元", "港币", "美元"};

// Runs `end` when it goes out of scope, however the scope is left.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> end) : end_(std::move(end)) {}
    // Runs end unconditionally, even after an explicit call, so the function given must tolerate
    // running twice; end_reader does through its joinable test.
    ~AtScopeEnd() { end_(); }
    // Copying is deleted so that the end action cannot run once per copy.
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> end_;
};

// A row as the reading thread hands it on: the checked row, when it is one,
// and the problems its checks found, in the row's order.
struct CheckedRow {
    // This is empty when the row was skipped or refused; its problems still travel so that they
    // reach the summary in row order.
    std::optional<ImportRow> row;
    std::vector<ImportProblem> problems;
    // These are the refusals of this one row only, since the reader starts a fresh summary after
    // each row it pushes.
    int refused = 0;
};

// The remembered mapping is used only when a supplier is named, and the request's choices are
// merged last so they win for any title both name.
ColumnMap choices_for(CatalogueStore& store, const ImportRequest& request) {
    ColumnMap remembered =
        request.supplier.empty() ? ColumnMap{} : column_map_from_text(store.supplier_mapping(request.supplier));
    return merged_choices(std::move(remembered), request.columns);
}

PriceListLayout list_layout(const ImportRequest& request, const ColumnMap& choices) {
    PriceListLayout layout;
    layout.title_row = request.title_row;
    // The lambda captures choices by reference, so the layout must not outlive the map passed in;
    // read_laid_out passes layout.choices, which lives in the caller's ImportLayout.
    layout.is_titles = [&choices](const std::vector<std::string>& cells) { return holds_model_title(cells, choices); };
    layout.sheet = request.sheet;
    layout.all_sheets = request.all_sheets;
    return layout;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // Names are joined with the enumeration comma 、, with none before the first.
        text += (text.empty() ? "" : "、") + name;
    }
    return text;
}

std::string joined_numbers(const std::vector<int>& numbers) {
    std::vector<std::string> texts;
    for (const int number : numbers) {
        texts.push_back(std::to_string(number));
    }
    return joined(texts);
}

// The guide prices a row sets to another value than the catalogue held.
void note_price_changes(const std::optional<Record>& before, const ImportRow& row, ImportResult& result) {
    for (const auto& [name, value] : row.fields) {
        if (std::find(std::begin(guide_prices), std::end(guide_prices), name) == std::end(guide_prices)) {
            continue;
        }
        // A model with no record before the import has no old value, so each of its guide prices
        // counts as a change from an empty value.
        const std::string* old_value = before ? before->value(name) : nullptr;
        if (old_value && *old_value == value) {
            continue;
        }
        // Only the first reported_price_changes entries are kept for display, but
        // price_change_count counts every change.
        if (result.price_changes.size() < reported_price_changes) {
            // fields.front() is the 型号, which the checks always put first.
            result.price_changes.push_back({row.fields.front().second, name, old_value ? *old_value : "", value});
        }
        ++result.price_change_count;
    }
}

// Reads the list as `request` lays it out: the titles of each worksheet read
// go to `titles`, which answers the checks for its rows (or nothing to stop).
template <typename OnTitles, typename OnRow>
bool read_laid_out(std::string_view bytes, const ImportRequest& request, ImportLayout& layout, OnTitles on_titles,
                   OnRow on_row, std::string& error) {
    const std::optional<PriceListFormat> format = price_list_format(request.file_name);
    if (!format) {
        error = request.file_name + ": " + import_message(ImportCode::not_a_price_list);
        return false;
    }
    PriceListSheets sheets;
    const bool read = read_price_list(
        bytes, *format, list_layout(request, layout.choices),
        [&](const std::string&, int row, std::vector<std::string>& titles, const std::vector<int>& skipped) {
            // Only while the layout holds no titles and no title row are the titles recorded, each
            // with a target and an empty target for a blank title. Later worksheets still reach
            // on_titles but leave the layout as it is.
            if (layout.titles.empty() && layout.title_row == 0) {
                layout.title_row = row;
                layout.titles = titles;
                for (const std::string& title : titles) {
                    layout.targets.push_back(title.empty() ? std::string() : column_target(title, layout.choices));
                }
            }
            // on_titles sees mapped titles, so ignored columns are empty and aliases carry their
            // targets.
            return on_titles(row, mapped_titles(titles, layout.choices), skipped);
        },
        [&](int row, std::vector<std::string>& cells) {
            ++layout.rows;
            return on_row(row, cells);
        },
        sheets, error);
    layout.sheets = std::move(sheets.names);
    layout.sheets_read = std::move(sheets.read);
    // The file name is prefixed only when there is an error text.
    if (!read && !error.empty()) {
        error = request.file_name + ": " + error;
    }
    return read;
}

// The worksheets not read, for the notices.
std::vector<std::string> sheets_not_read(const ImportLayout& layout) {
    std::vector<std::string> others;
    for (const std::string& name : layout.sheets) {
        if (std::find(layout.sheets_read.begin(), layout.sheets_read.end(), name) == layout.sheets_read.end()) {
            others.push_back(name);
        }
    }
    return others;
}

} // namespace

std::optional<ImportResult> import_price_list(CatalogueStore& store, std::string_view bytes,
                                              const ImportRequest& request, std::string& error) {
    ImportResult result;
    result.layout.choices = choices_for(store, request);
    // The reader thread writes these and the notice counts, and this thread reads them only after
    // the reader has been joined. File-wide notices are kept apart from row problems and later
    // placed in front of them.
    std::vector<ImportProblem> notices;
    ImportNotices noticed;
    const ImportFeed feed = [&](ImportSummary& summary, const ApplyImportRow& apply, std::string& feed_error) {
        // The list is read and its rows checked on a thread of their own,
        // while this one applies them to the catalogue in their order: reading
        // and writing take turns on neither thread.
        HandoverQueue<CheckedRow> rows(256, 16);
        // Set by this thread so that the reader's row callback returns false at its next row;
        // relaxed order is enough because the flag carries no data.
        std::atomic<bool> stop = false;
        bool read = false;
        std::thread reader([&] {
            std::optional<ImportChecks> checks;
            ImportSummary found;
            // first_rows is used only on the reader thread, so repeated 型号 are matched in file
            // order without locking; the row where each was first met rides along in the
            // ImportRow.
            FirstRows first_rows;
            read = read_laid_out(
                bytes, request, result.layout,
                [&](int row, const std::vector<std::string>& titles, const std::vector<int>& skipped) {
                    if (!skipped.empty()) {
                        notices.push_back(import_problem(0, "", ImportCode::rows_above_titles,
                                                         {std::to_string(row), joined_numbers(skipped)}));
                    }
                    // Each worksheet's titles replace the checks, so its rows are checked against
                    // its own columns. A failure writes feed_error and returns false.
                    checks = ImportChecks::for_titles(titles, request.brand, feed_error, row);
                    return checks.has_value();
                },
                [&](int row, const std::vector<std::string>& cells) {
                    // checks is dereferenced without a test, so a row must come only after a title
                    // row whose checks were built.
                    std::optional<ImportRow> checked = checks->check(row, cells, found, noticed);
                    if (checked) {
                        checked->first_met = first_rows.first(checked->folded, row);
                    }
                    // Rows that produced neither a row nor a problem, such as blank ones, are not
                    // queued. found is reset so that each queued entry carries only its own row's
                    // problems and refusals.
                    if (checked || !found.problems.empty()) {
                        rows.push({std::move(checked), std::move(found.problems), found.refused});
                        found = {};
                    }
                    return !stop.load(std::memory_order_relaxed);
                },
                feed_error);
            // The applying loop ends when pop yields nothing, and closing after the last row is
            // what allows that.
            rows.close();
        });
        // Once the rows are applied, or applying one failed or threw, the
        // reader stops and ends before what it uses goes.
        const auto end_reader = [&] {
            // The joinable test makes a second call do nothing, because both the explicit call
            // below and the AtScopeEnd destructor run this.
            if (reader.joinable()) {
                stop = true;
                // Remaining batches are taken and discarded before joining, so the reader can
                // finish instead of handing on rows that nothing takes.
                while (rows.pop()) {
                }
                reader.join();
            }
        };
        // This also covers an exception thrown by apply, so the reader is joined before rows, stop
        // and the captured locals go out of scope.
        const AtScopeEnd reader_ends(end_reader);
        bool applied = true;
        while (applied) {
            std::optional<std::vector<CheckedRow>> batch = rows.pop();
            if (!batch) {
                break;
            }
            for (CheckedRow& checked : *batch) {
                for (ImportProblem& problem : checked.problems) {
                    // Problems are added as their rows come up, so the summary keeps file order
                    // even though another thread found them.
                    summary.add_problem(std::move(problem));
                }
                summary.refused += checked.refused;
                if (checked.row) {
                    std::optional<Record> before;
                    // apply fills before with the record as it was, if any, for the price
                    // comparison. A false return stops applying, including the rest of this batch.
                    applied = apply(*checked.row, before);
                    note_price_changes(before, *checked.row, result);
                }
                if (!applied) {
                    break;
                }
            }
        }
        end_reader();
        // Both must hold: the read finished and every row handed over was applied.
        return read && applied;
    };
    // Only the ImportSummary part of result is assigned; the members ImportResult adds, filled
    // while the feed ran, keep their values.
    static_cast<ImportSummary&>(result) =
        store.import_rows(feed, request.file_name, request.dry_run, request.all_or_nothing, error);
    if (!error.empty()) {
        return std::nullopt;
    }
    if (const std::vector<std::string> others = sheets_not_read(result.layout); !others.empty()) {
        notices.push_back(import_problem(0, "", ImportCode::sheets_not_read, {joined(others)}));
    }
    if (noticed.cleaned_models > 0) {
        notices.push_back(
            import_problem(0, "型号", ImportCode::models_cleaned, {std::to_string(noticed.cleaned_models)}));
    }
    if (result.price_change_count == 0) {
        notices.push_back(import_problem(0, "", ImportCode::no_guide_price_changes));
    }
    // Notices count toward problem_count and go ahead of row problems. The list is then cut to
    // reported_problems, so row problems are dropped first while problem_count still counts them.
    result.problem_count += static_cast<int>(notices.size());
    result.problems.insert(result.problems.begin(), notices.begin(), notices.end());
    result.problems.resize(std::min(result.problems.size(), reported_problems));
    // The choices are saved for the supplier only when result.written is set, so an import that
    // wrote nothing leaves the saved mapping alone.
    if (result.written && !request.supplier.empty() &&
        !store.set_supplier_mapping(request.supplier, column_map_text(result.layout.choices), error)) {
        return std::nullopt;
    }
    return result;
}

std::optional<ImportLayout> price_list_layout(CatalogueStore& store, std::string_view bytes,
                                              const ImportRequest& request, std::string& error) {
    ImportLayout layout;
    layout.choices = choices_for(store, request);
    // The callbacks accept every title row and every row, so no checks run and nothing is written;
    // the result is what read_laid_out records: the first titles and their targets, the row count
    // and the sheets.
    if (!read_laid_out(
            bytes, request, layout, [](int, const std::vector<std::string>&, const std::vector<int>&) { return true; },
            [](int, const std::vector<std::string>&) { return true; }, error)) {
        return std::nullopt;
    }
    return layout;
}

std::string import_report(const ImportSummary& summary, const ImportRequest& request) {
    const std::string counts = std::to_string(summary.added) + " new, " + std::to_string(summary.changed) +
                               " changed, " + std::to_string(summary.unchanged) + " unchanged, " +
                               std::to_string(summary.refused) + " refused";
    std::string report;
    // A dry run is reported first, whatever written says; otherwise an unwritten summary is
    // reported as cancelled by all-or-nothing.
    if (request.dry_run) {
        report = "dry run: " + counts + " (nothing was written)\n";
    } else if (summary.written) {
        report = "import " + std::to_string(summary.id) + ": " + counts + "\n";
    } else {
        report = "nothing imported (--all-or-nothing): " + counts + "\n";
    }
    for (const ImportProblem& problem : summary.problems) {
        // File-wide problems, which have row 0, print the message alone; other problems are
        // prefixed with their row and column.
        report += problem.row == 0
                      ? problem.message + "\n"
                      : "第 " + std::to_string(problem.row) + " 行，" + problem.column + "：" + problem.message + "\n";
    }
    // problem_count can exceed the kept list because the list was capped, and the difference is
    // reported on one line.
    if (summary.problem_count > static_cast<int>(summary.problems.size())) {
        report += "另有 " + std::to_string(summary.problem_count - static_cast<int>(summary.problems.size())) +
                  " 处问题没有列出\n";
    }
    return report;
}

} // namespace vellora::service
