// What the catalogue service answers, as pure functions of its data and the
// request, so they can be checked without a socket.
#pragma once

#include "data/catalogue_data.h"

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
};

// The answer to a POST of the catalogue protocol. The body is a JSON object
// of texts: "from" names the table ("md", "info" or a brand), "model" (or,
// without it, "编号") the record and "filed" the field wanted ("*" for all of
// them); other keys such as "page" and "pagesize" are ignored. A found record
// is one object of its fields in its own order; a record or field that does
// not exist gives "[]". A body that is not such an object gets status 400
// and a plain-text explanation that holds no "{\"", so a client that cuts
// answers at markers never mistakes it for a record.
//
// `picture_base` (for example "http://127.0.0.1:18080/pictures/") is put in
// front of a 图片 value that is a bare file name; full http(s) addresses
// stay as they are.
Answer answer_catalogue_request(const CatalogueData& data, std::string_view body, std::string_view picture_base);

// The full address for a 图片 value.
std::string picture_address(std::string_view value, std::string_view picture_base);

// One row of a quotation page: the currency's name, its five prices per 100
// units (spot buying, cash buying, spot selling, cash selling, middle; empty
// where none is quoted) and when they were published ("2026.10.01 09:30:00").
struct QuotationRow {
    std::string currency;
    std::array<std::string, 5> prices;
    std::string published;
};

// A quotation page laid out like the bank's page: a line `caption` over one
// table row per quotation, every cell on its own line (lines end with CR LF),
// the currency cell first, then spot buying, cash buying and spot selling
// price, so the selling price is the fourth line counted from the currency
// cell's line. Every text is escaped, so no value can add markup to the page.
// No rows give the bank's "nothing found" row.
std::string quotation_page(std::string_view caption, const std::vector<QuotationRow>& rows);

// The demo quotation page for the currency code `pjname`, from the data's
// quotations; rows are stamped back in half-hour steps from `now`. An unknown
// code gives the page with no rows.
std::string quotation_page(const CatalogueData& data, std::string_view pjname, std::time_t now);

} // namespace vellora::service
