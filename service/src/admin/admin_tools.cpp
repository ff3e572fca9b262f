/*
 * Adds the admin read endpoints and two downloads to the router. Each handler first asks
 * AdminApi::allows, and only the column preview passes true as its third argument. model_rows
 * turns repeated model query values into list rows. import_columns reads an uploaded price list's
 * layout and answers it. The two downloads go through send_made_file, which writes a file beside
 * the database, reads it back into the response and deletes it.
 */
#include "admin/admin_tools.h"

#include "admin/password.h"
#include "common/host_io.h"
#include "import/catalogue_export.h"
#include "import/price_list.h"

#include <algorithm>

namespace vellora::service {

namespace {

// These are the keys of each row model_rows returns. A record lacking one of these fields gets an
// empty string for it.
constexpr std::string_view list_fields[] = {"型号", "品牌", "系列", "名称", "人民币", "欧元", "港币", "美元"};
// Rows one /api/model-rows request may ask for (a page of the list).
constexpr std::size_t max_rows = 200;

// Model values are looked up in the order given. Unknown models are skipped, so a reply may have
// fewer rows than were asked for, and a model named twice appears twice. With 201 values the whole
// request is refused with 400 before any lookup.
void model_rows(CatalogueStore& store, const http::Request& request, http::Response& response) {
    const std::size_t count = request.get_param_value_count("model");
    if (count > max_rows) {
        refuse(response, 400, refusal(ErrorCode::too_many_models_asked, {std::to_string(max_rows)}));
        return;
    }
    Json rows = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<ModelEntry> model = store.model(request.get_param_value("model", i));
        if (!model) {
            continue;
        }
        Json row = Json::object();
        for (const std::string_view name : list_fields) {
            const auto hit = std::find_if(model->record.fields.begin(), model->record.fields.end(),
                                          [name](const Field& field) { return field.first == name; });
            // find_if takes the first field with that name when a record repeats one.
            row.emplace(std::string(name), hit == model->record.fields.end() ? "" : hit->second);
        }
        // History is looked up by the record's first field value, which assemble also treats as
        // the model. "changed" is the time of the last history entry, or empty when there is none.
        const std::vector<HistoryEntry> history = store.history(model->record.fields.front().second);
        row.emplace("changed", history.empty() ? "" : history.back().time);
        rows.push_back(std::move(row));
    }
    reply(response, 200, {{"rows", std::move(rows)}});
}

void import_columns(CatalogueStore& store, const http::Request& request, http::Response& response) {
    const ImportRequest import_request = import_request_of(query_values(request));
    // The query's file name must name a known price-list format before the body is read. Any
    // reading failure comes back as 400 carrying the reader's own message.
    if (!price_list_format(import_request.file_name)) {
        refuse(response, 400, refusal(ErrorCode::file_name_needed));
        return;
    }
    std::string error;
    const std::optional<ImportLayout> layout = price_list_layout(store, request.body, import_request, error);
    if (!layout) {
        refuse(response, 400, refusal(ErrorCode::import_refused, {error}));
        return;
    }
    // Tells whether any column of the layout maps to the given target; it feeds has_model and
    // has_brand.
    const auto has = [&layout](std::string_view target) {
        return std::find(layout->targets.begin(), layout->targets.end(), target) != layout->targets.end();
    };
    reply(response, 200,
          {{"layout", import_layout_json(*layout)}, {"has_model", has("型号")}, {"has_brand", has("品牌")}});
}

// Writes a file with `produce` beside the database, answers it as a download
// named `name`, and removes it again; a failure is refused with `failure`
// (its message given the error `produce` said).
template <typename Produce>
void send_made_file(CatalogueStore& store, const std::string& name, const char* type, Produce produce,
                    ErrorCode failure, http::Response& response) {
    // random_token(8) adds 16 hex digits, so two simultaneous downloads of the same name write
    // different files.
    const std::filesystem::path made = store.data_dir() / (".download-" + random_token(8) + "-" + name);
    std::string error;
    // The made file is removed whether produce fails or succeeds, so no download leaves it behind.
    // An error from the removal itself is ignored.
    if (!produce(made, error)) {
        std::error_code ec;
        std::filesystem::remove(made, ec);
        // When produce fails without giving a reason, the generic workbook message is reported
        // instead.
        refuse(response, 500,
               refusal(failure, {error.empty() ? error_message(ErrorCode::workbook_not_written) : error}));
        return;
    }
    const std::optional<std::string> content = read_file_bytes(made);
    std::error_code ec;
    std::filesystem::remove(made, ec);
    if (!content) {
        refuse(response, 500, refusal(failure, {error_message(ErrorCode::workbook_not_written)}));
        return;
    }
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // no-store is stricter than the no-cache of the admin pages, and keeps the downloaded
    // catalogue or database out of caches.
    response.set_header("Cache-Control", "no-store");
    response.set_content(*content, type);
}

std::string dated(const std::string& stem, const std::string& extension) {
    // The local date goes between stem and extension, for example "catalogue-YYYY-MM-DD.db", so
    // each day's download gets a distinct name.
    return stem + "-" + local_time_text("%Y-%m-%d") + extension;
}

} // namespace

void install_admin_tools(http::Router& router, AdminApi& api, CatalogueStore& store) {
    using Request = http::Request;
    using Response = http::Response;
    router.Get("/api/brands", [&api, &store](const Request& request, Response& response) {
        if (api.allows(request, response, false)) {
            reply(response, 200, {{"brands", store.snapshot()->brands()}});
        }
    });
    router.Get("/api/model-rows", [&api, &store](const Request& request, Response& response) {
        if (api.allows(request, response, false)) {
            model_rows(store, request, response);
        }
    });
    router.Post("/api/imports/columns", [&api, &store](const Request& request, Response& response) {
        if (api.allows(request, response, true)) {
            import_columns(store, request, response);
        }
    });
    router.Get("/api/catalogue.xlsx", [&api, &store](const Request& request, Response& response) {
        if (api.allows(request, response, false)) {
            send_made_file(
                store, dated("catalogue", ".xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                [&store](const std::filesystem::path& made, std::string& error) {
                    // The snapshot is held for the whole export, so the workbook is written from
                    // one state of the catalogue.
                    return export_catalogue(*store.snapshot(), made, error);
                },
                ErrorCode::export_failed, response);
        }
    });
    router.Get("/api/catalogue.db", [&api, &store](const Request& request, Response& response) {
        if (api.allows(request, response, false)) {
            send_made_file(
                store, dated("catalogue", ".db"), "application/vnd.sqlite3",
                [&store](const std::filesystem::path& made, std::string& error) { return store.backup(made, error); },
                ErrorCode::backup_failed, response);
        }
    });
}

} // namespace vellora::service
