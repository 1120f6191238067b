#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace plat {

namespace {
TMessageBoxHandler& Handler() {
    static TMessageBoxHandler h;
    return h;
}
}  // namespace

void SetMessageBoxHandler(TMessageBoxHandler H) { Handler() = std::move(H); }

int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
    if (Handler()) return Handler()(Text, Caption, Flags);
    if (!QApplication::instance()) return IDCANCEL;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (Flags & 0xF0) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (Flags & 0x0F) {
        case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
        case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
        default: break;
    }
    QMessageBox box(icon, QString::fromStdString(Caption), QString::fromStdString(Text), buttons,
                    QApplication::activeWindow());
    switch (box.exec()) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        default: return IDCANCEL;
    }
}

}  // namespace plat
