#include "platform/ui/shell.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace plat {

namespace {
// "scheme:" with a scheme of letters, digits, '+', '-' and '.', starting with a letter, and longer
// than one letter (so that nothing like a drive letter counts).
bool HasScheme(const std::string& S) {
    const size_t colon = S.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = S[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}
}  // namespace

bool ShellOpen(const std::string& Target) {
    if (Target.empty()) return false;
    QString argument = QString::fromStdString(Target);
    if (!HasScheme(Target)) argument = QDir::cleanPath(QDir::current().absoluteFilePath(argument));
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{argument});
}

}  // namespace plat
