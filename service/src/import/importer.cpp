#include "importer.h"

#include "import_checks.h"
#include "price_list.h"

namespace vellora::service {

std::optional<ImportSummary> import_price_list(CatalogueStore& store, std::string_view bytes,
                                               const ImportRequest& request, std::string& error) {
    const std::optional<PriceListFormat> format = price_list_format(request.file_name);
    if (!format) {
        error = request.file_name + ": only .xlsx and .csv files can be imported";
        return std::nullopt;
    }
    const ImportFeed feed = [&](ImportSummary& summary, const ApplyImportRow& apply, std::string& feed_error) {
        std::optional<ImportChecks> checks;
        const bool read = read_price_list(
            bytes, *format,
            [&](int row, std::vector<std::string>& cells) {
                if (!checks) {
                    checks = ImportChecks::for_titles(cells, request.brand, feed_error);
                    return checks.has_value();
                }
                const std::optional<ImportRow> checked = checks->check(row, cells, summary);
                return !checked || apply(*checked);
            },
            feed_error);
        if (!read && !feed_error.empty()) {
            feed_error = request.file_name + ": " + feed_error;
        }
        return read;
    };
    ImportSummary summary = store.import_rows(feed, request.file_name, request.dry_run, request.all_or_nothing, error);
    if (!error.empty()) {
        return std::nullopt;
    }
    return summary;
}

std::string import_report(const ImportSummary& summary, const ImportRequest& request) {
    const std::string counts = std::to_string(summary.added) + " new, " + std::to_string(summary.changed) +
                               " changed, " + std::to_string(summary.unchanged) + " unchanged, " +
                               std::to_string(summary.refused) + " refused";
    std::string report;
    if (request.dry_run) {
        report = "dry run: " + counts + " (nothing was written)\n";
    } else if (summary.written) {
        report = "import " + std::to_string(summary.id) + ": " + counts + "\n";
    } else {
        report = "nothing imported (--all-or-nothing): " + counts + "\n";
    }
    for (const ImportProblem& problem : summary.problems) {
        report += "row " + std::to_string(problem.row) + ", " + problem.column + ": " + problem.message + "\n";
    }
    if (summary.problem_count > static_cast<int>(summary.problems.size())) {
        report += "… and " + std::to_string(summary.problem_count - static_cast<int>(summary.problems.size())) +
                  " more problems\n";
    }
    return report;
}

} // namespace vellora::service
