// Admin endpoints the admin page needs beside the core admin API, under the
// same session and CSRF rules (every one is a read, so a session suffices,
// except the column preview, which also carries the CSRF token like every
// upload):
//   GET  /api/brands                    the brand names
//   GET  /api/model-rows?model=A&model=B  each model's list row: 型号, 品牌,
//                                       系列, 名称, the four guide prices and
//                                       the time of its last change
//   POST /api/imports/columns?file=NAME how the file would be read (its
//                                       worksheets, title row and each
//                                       column's target; the query as for
//                                       POST /api/imports), and whether it has
//                                       型号 and 品牌
//   GET  /api/catalogue.xlsx            the catalogue in the import format
//   GET  /api/catalogue.db              an online backup of the database
#pragma once

#include "admin/admin_api.h"
#include "store/catalogue_store.h"

#include "http/router.h"

namespace vellora::service {

void install_admin_tools(http::Router& router, AdminApi& api, CatalogueStore& store);

} // namespace vellora::service
