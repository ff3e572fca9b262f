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
    const std::optional<PriceList> list = read_price_list(bytes, *format, error);
    if (!list) {
        error = request.file_name + ": " + error;
        return std::nullopt;
    }
    std::optional<CheckedPriceList> checked = check_price_list(*list, request.brand, error);
    if (!checked) {
        error = request.file_name + ": " + error;
        return std::nullopt;
    }
    ImportSummary summary = store.import_rows(checked->rows, std::move(checked->problems), checked->refused,
                                              request.file_name, request.dry_run, request.all_or_nothing, error);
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
    for (std::size_t i = 0; i < summary.problems.size() && i < reported_problems; ++i) {
        const ImportProblem& problem = summary.problems[i];
        report += "row " + std::to_string(problem.row) + ", " + problem.column + ": " + problem.message + "\n";
    }
    if (summary.problems.size() > reported_problems) {
        report += "… and " + std::to_string(summary.problems.size() - reported_problems) + " more problems\n";
    }
    return report;
}

} // namespace vellora::service
