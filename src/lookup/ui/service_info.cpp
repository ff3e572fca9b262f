#include "lookup/ui/service_info.h"

#include "app/language.h"
#include "app/settings.h"
#include "app/ui/pending_events.h"
#include "app/ui/qt_text.h"
#include "catalogue/catalogue.h"
#include "lookup/ui/main_window.h"
#include "lookup/ui/main_window_panels.h"
#include "lookup/ui/update_log_window.h"
#include "platform/platform.h"
#include "pricing/formula_engine.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QUrl>

#include <string>

namespace vellora {

namespace {

constexpr const char* kHomeTextKey = "主页说明";
constexpr const char* kLatestVersionKey = "最新版本";
constexpr const char* kUpdateLinkKey = "加群地址";
// A published version counts as newer only above this margin, so that a
// version text that reads back a hair above the program's own does not count.
constexpr double kVersionThreshold = 1e-7;

// A web address (http or https, with a host) as the desktop would read it.
// Anything else the service sends as the update link (a file: address, a local
// program's handler) is never handed to the desktop.
bool is_web_link(const std::string& link) {
    const QUrl url(qt_text(link));
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void show_home_text(MainWindow& window) {
    controls_of(window).detail->setPlainText(qt_text(catalogue_info(kHomeTextKey, let_pending_events_run)));
}

bool check_for_newer_version(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    controls.latest_version->setPlainText(qt_text(catalogue_info(kLatestVersionKey, let_pending_events_run)));
    const std::string latest = std_text(controls.latest_version->toPlainText());
    if (latest.empty() || !(read_number(latest) - kProgramVersion > kVersionThreshold)) {
        return false;
    }
    controls.update_link->setText(qt_text(catalogue_info(kUpdateLinkKey, let_pending_events_run)));
    if (const std::string link = std_text(controls.update_link->text()); is_web_link(link)) {
        platform().open_link(link);
    }
    const std::string message = std::string("当前版本为： ") + kProgramVersionText +
                                " ，为了更好的使用软件，请更新到 " + latest + "\r\n" +
                                catalogue_info(kLatestVersionKey, let_pending_events_run);
    show_message(&window, shown_text(message));
    platform().exit_program(0);
    return true;
}

void open_update_log(MainWindow& window) {
    UpdateLogWindow log(&window);
    log.exec();
}

void show_update_log_on_first_start(MainWindow& window) {
    if (read_flag(kUpdateLogShownSetting)) {
        return;
    }
    open_update_log(window);
    set_flag(kUpdateLogShownSetting);
}

} // namespace vellora
