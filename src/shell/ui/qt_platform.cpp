/*
 * Implements the Platform interface with Qt: modal dialogs, the clipboard, desktop links, screen
 * size, local time, directories and the exit request, plus a mapping from locale names to numeric
 * locale ids. Texts cross the interface as UTF-8 std::string and become QString through qt_text;
 * WindowRef values are cast back to QWidget pointers. exit_program only records a code, which
 * run_application returns when the created handler declines to start the message loop.
 */
#include "shell/ui/qt_platform.h"

#include "app/app_state.h"
#include "pictures/plain_get.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

namespace vellora {

namespace {

QString qt_text(const std::string& text) {
    // The explicit length keeps the whole text, including any embedded zero bytes.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* widget(WindowRef owner) {
    // A null owner leaves the dialog without a parent.
    return static_cast<QWidget*>(owner);
}

} // namespace

void QtPlatform::message_box(WindowRef owner, const std::string& text, const std::string& title, int style) {
    QMessageBox box(style == kMessageStyleWarning ? QMessageBox::Warning : QMessageBox::NoIcon, qt_text(title),
                    qt_text(text), QMessageBox::Ok, widget(owner));
    // Application modality blocks input to every window of the program, and exec returns only once
    // the box is closed.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<std::string> QtPlatform::input_box(WindowRef owner, const std::string& prompt, bool masked) {
    QInputDialog dialog(widget(owner));
    dialog.setWindowTitle(qt_text(kInputBoxTitle));
    dialog.setLabelText(qt_text(prompt));
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(QStringLiteral("确认输入(&O)"));
    dialog.setCancelButtonText(QStringLiteral("取消(&C)"));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Cancel, Escape or closing the window give nullopt; an accepted empty input gives an empty
    // string, so callers can tell the two apart.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue().toStdString();
}

void QtPlatform::set_clipboard_text(const std::string& text) {
    QGuiApplication::clipboard()->setText(qt_text(text));
}

void QtPlatform::open_link(const std::string& link) {
    QDesktopServices::openUrl(QUrl(qt_text(link)));
}

void QtPlatform::open_folder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(path)));
}

ScreenSize QtPlatform::screen_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QSize size = screen->size();
    return {size.width(), size.height()};
}

int locale_id_for_name(const std::string& name) {
    const QLocale locale(qt_text(name));
    // Checked apart from the language lookup: "", "C", "POSIX" and any "C." name such as "C.UTF-8"
    // give 2052.
    if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) {
        return 2052;
    }
    if (locale.language() == QLocale::Chinese) {
        // Example: "zh_TW" carries the traditional script and gives 1028, while "zh_CN" falls
        // through to 2052.
        if (locale.script() == QLocale::TraditionalChineseScript) {
            return 1028;
        }
        return 2052;
    }
    if (locale.language() == QLocale::Japanese) {
        return 1041;
    }
    return 1033;
}

int QtPlatform::system_locale_id() {
    return locale_id_for_name(QLocale::system().name().toStdString());
}

LocalDateTime QtPlatform::now() {
    const QDateTime current = QDateTime::currentDateTime();
    const QDate date = current.date();
    const QTime time = current.time();
    // Local wall-clock time to the second; milliseconds are dropped.
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

std::string QtPlatform::http_get(const std::string& url) {
    return plain_http_get(url);
}

std::string QtPlatform::program_directory() {
    return QCoreApplication::applicationDirPath().toStdString();
}

bool QtPlatform::program_directory_writable() {
    // access asks for write permission on the file-system encoded path without trying a write.
    return ::access(QFile::encodeName(QCoreApplication::applicationDirPath()).constData(), W_OK) == 0;
}

std::string QtPlatform::user_config_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
}

std::string QtPlatform::user_documents_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

// QStandardPaths follows XDG_CACHE_HOME and falls back to ~/.cache.
std::string QtPlatform::cache_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() + "/vellora";
}

void QtPlatform::exit_program(int code) {
    // Only stores the code; nothing stops here, and the value is read once the created handler
    // returns.
    requested_exit_code_ = code;
}

int QtPlatform::requested_exit_code() const {
    return requested_exit_code_;
}

} // namespace vellora
