/*
 * Builds a read-only dialog whose text box is filled once, in the constructor, from the catalogue
 * entry kUpdateLogKey; catalogue_info is passed let_pending_events_run. After that the box only
 * follows the window's size.
 */
#include "lookup/ui/update_log_window.h"

#include "app/language.h"
#include "app/ui/named_widgets.h"
#include "app/ui/pending_events.h"
#include "app/ui/qt_text.h"
#include "app/ui/text_room.h"
#include "catalogue/catalogue.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QResizeEvent>

namespace vellora {

namespace {

constexpr const char* kUpdateLogKey = "更新日志";
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr int kWindowWidth = 744;
constexpr int kWindowHeight = 631;
constexpr int kLogFontPixels = 16;

} // namespace

UpdateLogWindow::UpdateLogWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("UpdateLogWindow"));
    setWindowTitle(QStringLiteral("更新日志"));
    log = make<QPlainTextEdit>(this, "编辑框1", 0, 0, 736, 608);
    QFont font = font_of_face(QStringLiteral("微软雅黑"));
    font.setPixelSize(kLogFontPixels);
    log->setFont(font);
    log->setReadOnly(true);
    move(kWindowLeft, kWindowTop);
    resize(kWindowWidth, kWindowHeight);
    // The catalogue text goes through shown_text and then qt_text before it reaches the box.
    log->setPlainText(qt_text(shown_text(catalogue_info(kUpdateLogKey, let_pending_events_run))));
}

UpdateLogWindow::~UpdateLogWindow() = default;

void UpdateLogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // frameGeometry is the outer size with the window frame included, not the client area, so the
    // box gets that larger size.
    log->resize(frameGeometry().size());
}

} // namespace vellora
